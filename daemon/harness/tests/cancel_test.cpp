#include "vantorel/harness/cancel.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>

namespace vantorel::harness {
namespace {

TEST(CancelTokenTest, CopiesShareOneOneWayFlag) {
    const CancelToken token;
    const CancelToken copy = token;
    const CancelToken other;
    EXPECT_TRUE(token.same_turn(copy));
    EXPECT_FALSE(token.same_turn(other));
    EXPECT_FALSE(copy.is_cancelled());
    token.cancel();
    token.cancel();
    EXPECT_TRUE(copy.is_cancelled());
    EXPECT_FALSE(other.is_cancelled());

    // A wait that starts after the cancel completes at once.
    asio::io_context io;
    bool done = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await copy.cancelled();
            done = true;
        },
        asio::detached);
    io.run();
    EXPECT_TRUE(done);
}

TEST(CancelTokenTest, WakesAWaiterFromAnotherThread) {
    const CancelToken token;
    asio::io_context io;
    bool woken = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await token.cancelled();
            woken = true;
        },
        asio::detached);
    io.poll();
    EXPECT_FALSE(woken);
    std::thread canceller([copy = token] { copy.cancel(); });
    canceller.join();
    io.run();
    EXPECT_TRUE(woken);
}

TEST(CancelTokenTest, LosesARaceItDidNotWin) {
    using namespace asio::experimental::awaitable_operators;
    const CancelToken token;
    asio::io_context io;
    std::size_t winner = 99;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
            const auto result = co_await (timer.async_wait(asio::use_awaitable) || token.cancelled());
            winner = result.index();
        },
        asio::detached);
    io.run();
    EXPECT_EQ(winner, 0u);
    EXPECT_FALSE(token.is_cancelled());
}

}  // namespace
}  // namespace vantorel::harness
