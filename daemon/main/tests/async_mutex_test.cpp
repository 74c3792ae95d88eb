#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "vantorel/daemon/async_mutex.hpp"

namespace vantorel::daemon {
namespace {

// Holders that suspend while holding the lock still never overlap, on a multi-threaded runtime.
TEST(AsyncMutex, HoldersNeverOverlapAcrossSuspensions) {
    asio::io_context io(4);
    AsyncMutex mutex;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> finished{0};
    auto holder = [&]() -> asio::awaitable<void> {
        for (int round = 0; round < 20; ++round) {
            auto lock = co_await mutex.lock();
            if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
            asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::microseconds(200));
            co_await pause.async_wait(asio::use_awaitable);
            inside.fetch_sub(1);
        }
        finished.fetch_add(1);
    };
    for (int i = 0; i < 6; ++i) asio::co_spawn(io, holder, asio::detached);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { io.run(); });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(finished.load(), 6);
    EXPECT_EQ(overlaps.load(), 0);
}

TEST(AsyncMutex, AnEarlyOrMovedUnlockAdmitsTheNext) {
    asio::io_context io;
    AsyncMutex mutex;
    auto sequence = [&]() -> asio::awaitable<int> {
        auto first = co_await mutex.lock();
        first.unlock();
        auto second = co_await mutex.lock();
        AsyncMutex::Lock moved = std::move(second);
        moved.unlock();
        auto third = co_await mutex.lock();
        co_return 3;
    };
    auto done = asio::co_spawn(io, sequence, asio::use_future);
    io.run();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(done.get(), 3);
}

}  // namespace
}  // namespace vantorel::daemon
