// The daemon's runtime over a real vault in a private temporary directory, for tests that run a
// feature's tasks directly: two runtime threads marked as the program marks its own (so work that
// blocks on them aborts in debug builds), a blocking pool, an in-memory keyring and model queues.
#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "vantorel/keychain/in_memory_secret_store.hpp"
#include "vantorel/models/model_queue.hpp"
#include "vantorel/store/core/blocking_check.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::daemon::testing {

class RuntimeFixture : public ::testing::Test {
protected:
    RuntimeFixture() : vault(test_support::open_test_vault(data_dir())) {
        for (int i = 0; i < 2; ++i) {
            workers.emplace_back([this] {
                store::mark_runtime_thread();
                io.run();
            });
        }
    }
    ~RuntimeFixture() override { stop_runtime(); }

    // Ends the runtime threads; a fixture whose members the runtime's tasks use calls it first.
    void stop_runtime() {
        work.reset();
        io.stop();
        for (auto& worker : workers) {
            if (worker.joinable()) worker.join();
        }
    }

    [[nodiscard]] std::filesystem::path data_dir() const { return dir.path() / "data"; }

    // A queue on this runtime over `adapters`, retrying at once.
    models::ModelQueue make_queue(const std::vector<models::SharedAdapter>& adapters) {
        auto queue = models::ModelQueue::create(io.get_executor(), adapters,
                                                models::QueueConfig{.retry_delay = std::chrono::milliseconds(1)});
        if (!queue) throw std::runtime_error(queue.error().text());
        return std::move(*queue);
    }

    // Runs a coroutine on the runtime and waits for its value. Each runs on a strand of its own,
    // as the daemon runs each connection's requests: the awaitable operators' parallel groups
    // are not safe when their operations complete on two runtime threads at once.
    template <class T>
    T run(asio::awaitable<T> task) {
        return start(std::move(task)).get();
    }
    template <class T>
    std::future<T> start(asio::awaitable<T> task) {
        return asio::co_spawn(asio::make_strand(io), std::move(task), asio::use_future);
    }

    test_support::TempDir dir;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    // After the runtime, so that it is joined first: a blocking job that ends after the runtime
    // threads have stopped still hands its result to a live io_context.
    asio::thread_pool blocking{2};
    keychain::InMemorySecretStore keyring;
    // The vault, for arranging and checking rows from the test thread.
    std::shared_ptr<store::Vault> vault;

private:
    std::vector<std::thread> workers;
};

}  // namespace vantorel::daemon::testing
