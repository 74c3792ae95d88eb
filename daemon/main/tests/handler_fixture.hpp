// A daemon state over a real vault in a private temporary directory, for tests that call the
// handlers directly, and a capture backend the test steers.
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

#include "vantorel/store/blocking_check.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/vault_fixture.hpp"
#include "vantorel/daemon/app_state.hpp"
#include "vantorel/daemon/capture_backend.hpp"
#include "vantorel/daemon/dispatch.hpp"
#include "vantorel/keychain/in_memory_secret_store.hpp"
#include "vantorel/store/vault.hpp"

namespace vantorel::daemon::testing {

// Start and stop answer what the test set; a start may be held until the test releases it.
class ScriptedCaptureBackend final : public CaptureBackend {
public:
    bool record_audio() const override { return record_audio_; }
    void set_record_audio(bool record) override { record_audio_ = record; }

    asio::awaitable<CaptureResult<void>> start_capture(std::string session_id) override {
        std::shared_future<void> released;
        {
            std::lock_guard lock(mutex_);
            started_sessions.push_back(std::move(session_id));
            if (hold_start) {
                gates_.emplace_back();
                released = gates_.back().get_future().share();
            }
            changed_.notify_all();
        }
        if (released.valid()) {
            // Waits on a pool thread, so the runtime's own threads stay free.
            // A named function object: GCC 12 destroys a lambda temporary inside co_await twice.
            auto wait_for_release = [released]() -> asio::awaitable<void> {
                released.wait();
                co_return;
            };
            co_await asio::co_spawn(pool_, std::move(wait_for_release), asio::use_awaitable);
        }
        co_return start_result;
    }

    // Blocks until `count` starts have begun.
    void wait_for_starts(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_sessions.size() >= count; });
    }
    // Lets the held start number `index` (0-based) finish with start_result.
    void release_start(std::size_t index) {
        std::lock_guard lock(mutex_);
        gates_.at(index).set_value();
    }
    asio::awaitable<CaptureResult<void>> stop_capture() override {
        ++stops;
        co_return stop_result;
    }
    asio::awaitable<CaptureResult<void>> set_audio_exclusions(std::vector<std::string> bundle_ids) override {
        exclusions.push_back(std::move(bundle_ids));
        co_return CaptureResult<void>{};
    }

    bool hold_start = false;
    CaptureResult<void> start_result =
        std::unexpected(CaptureError{CaptureError::Kind::Helper, "helper never became ready"});
    CaptureResult<void> stop_result;
    std::vector<std::string> started_sessions;
    std::vector<std::vector<std::string>> exclusions;
    int stops = 0;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::promise<void>> gates_;
    bool record_audio_ = true;
    asio::thread_pool pool_{2};
};

class HandlerFixture : public ::testing::Test {
protected:
    HandlerFixture() {
        vault = test_support::open_test_vault(data_dir());
        state = std::make_shared<AppState>(blocking.get_executor(), vault, keyring, make_queue({}));
        state->data_dir = data_dir();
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
    std::shared_ptr<ScriptedCaptureBackend> capture = std::make_shared<ScriptedCaptureBackend>();
    SharedState state;
};

}  // namespace vantorel::daemon::testing
