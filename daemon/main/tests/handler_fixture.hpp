// A daemon state over a real vault in a private temporary directory, for tests that call the
// handlers directly, with the real capture backend over a fake helper script the test picks.
#pragma once

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "vantorel/daemon/app_state.hpp"
#include "vantorel/daemon/server/dispatch.hpp"
#include "vantorel/keychain/in_memory_secret_store.hpp"
#include "vantorel/store/core/blocking_check.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/test_support/fake_capture_helper.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::daemon::testing {

class HandlerFixture : public ::testing::Test {
protected:
    HandlerFixture() {
        vault = test_support::open_test_vault(data_dir());
        state = std::make_shared<AppState>(blocking.get_executor(), vault, keyring, make_queue({}));
        state->data_dir = data_dir();
        state->runtime = io.get_executor();
        std::filesystem::create_directories(state->staging_dir());
        std::filesystem::permissions(state->staging_dir(), std::filesystem::perms::owner_all);
        auto staging = platform_linux::StagingDirectory::open(state->staging_dir());
        if (!staging) throw std::runtime_error(staging.error().text());
        state->staging = std::make_shared<const platform_linux::StagingDirectory>(std::move(*staging));
        use_helper(kFailingHelper);
        platform_linux::CaptureConfig config{.shim_path = dir.path() / "fake-helper",
                                             .output_dir = state->staging_dir(),
                                             .audio_segment_seconds = 300,
                                             .jpeg_quality = 0.95,
                                             .record_audio = true};
        capture = std::make_shared<platform_linux::LinuxCaptureBackend>(io.get_executor(), blocking.get_executor(),
                                                                        std::move(config));
        state->capture = capture;
        state->languages.set(UiLanguages{"auto", "auto"});
        // Marked as the program marks its own, so a handler that blocks here aborts in debug builds.
        for (int i = 0; i < 2; ++i) {
            workers.emplace_back([this] {
                store::mark_runtime_thread();
                io.run();
            });
        }
    }
    ~HandlerFixture() override {
        work.reset();
        io.stop();
        for (auto& worker : workers) worker.join();
    }

    [[nodiscard]] std::filesystem::path data_dir() const { return dir.path() / "data"; }

    // The helper script the backend runs from the next start on.
    void use_helper(std::string_view body) { (void)test_support::write_fake_capture_helper(dir.path(), body); }
    static constexpr std::string_view kFailingHelper =
        R"(echo '{"event":"failed","code":"startup","message":"helper never became ready"}'; exit 1)";

    // A queue on this runtime over `adapters`, retrying at once.
    models::ModelQueue make_queue(const std::vector<models::SharedAdapter>& adapters) {
        auto queue = models::ModelQueue::create(io.get_executor(), adapters,
                                                models::QueueConfig{.retry_delay = std::chrono::milliseconds(1)});
        if (!queue) throw std::runtime_error(queue.error().text());
        return std::move(*queue);
    }

    // Runs a coroutine on the runtime and waits for its value.
    template <class T>
    T run(asio::awaitable<T> task) {
        return asio::co_spawn(io, std::move(task), asio::use_future).get();
    }
    template <class T>
    std::future<T> start(asio::awaitable<T> task) {
        return asio::co_spawn(io, std::move(task), asio::use_future);
    }
    protocol::Response call(protocol::Request::Body body) {
        return run(dispatch(state, protocol::Request{std::move(body)}));
    }

    test_support::TempDir dir;
    asio::thread_pool blocking{2};
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::vector<std::thread> workers;
    keychain::InMemorySecretStore keyring;
    // The state's vault, for arranging and checking rows from the test thread.
    std::shared_ptr<store::Vault> vault;
    std::shared_ptr<platform_linux::LinuxCaptureBackend> capture;
    SharedState state;
};

// The data of a reply that must have succeeded.
inline protocol::JsonValue data_of(const protocol::Response& response) {
    EXPECT_TRUE(response.ok) << response.error.value_or("");
    return response.data.value_or(protocol::JsonValue());
}

// The error text of a reply that must have failed, which carries no data.
inline std::string error_of(const protocol::Response& response) {
    EXPECT_FALSE(response.ok);
    EXPECT_FALSE(response.data.has_value());
    return response.error.value_or("");
}

}  // namespace vantorel::daemon::testing
