#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "vantorel/common/async_mutex.hpp"
#include "vantorel/common/async_semaphore.hpp"
#include "vantorel/common/bounded_channel.hpp"
#include "vantorel/common/change_broadcast.hpp"
#include "vantorel/common/one_shot.hpp"
#include "vantorel/test_support/run_coroutine.hpp"

namespace vantorel::common {
namespace {

using namespace asio::experimental::awaitable_operators;
using test_support::run_coroutine;

asio::awaitable<void> pause(std::chrono::microseconds how_long) {
    asio::steady_timer timer(co_await asio::this_coro::executor, how_long);
    co_await timer.async_wait(asio::use_awaitable);
}

// Lets every task that is ready run before going on.
asio::awaitable<void> settle() {
    for (int i = 0; i < 20; ++i) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

// Holders that suspend while holding a permit never exceed the count, on a multi-threaded runtime.
TEST(AsyncSemaphore, HoldersNeverExceedThePermitsAcrossSuspensions) {
    for (const std::size_t permits : {std::size_t{1}, std::size_t{2}}) {
        asio::io_context io(4);
        AsyncSemaphore semaphore(permits);
        std::atomic<std::size_t> inside{0};
        std::atomic<std::size_t> most{0};
        std::atomic<int> finished{0};
        auto holder = [&]() -> asio::awaitable<void> {
            for (int round = 0; round < 20; ++round) {
                auto permit = co_await semaphore.acquire();
                const auto now = inside.fetch_add(1) + 1;
                for (auto seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
                co_await pause(std::chrono::microseconds(200));
                inside.fetch_sub(1);
            }
            finished.fetch_add(1);
        };
        for (int i = 0; i < 6; ++i) asio::co_spawn(io, holder, asio::detached);
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) threads.emplace_back([&io] { io.run(); });
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(finished.load(), 6);
        EXPECT_EQ(most.load(), permits);
        EXPECT_EQ(semaphore.available(), permits);
    }
}

TEST(AsyncSemaphore, WaitersAreServedInArrivalOrderAndAGivenUpWaitTakesNothing) {
    asio::io_context io;
    AsyncSemaphore semaphore(1);
    std::vector<std::string> order;
    auto scenario = [&]() -> asio::awaitable<void> {
        auto held = co_await semaphore.acquire();
        EXPECT_EQ(semaphore.available(), 0U);
        auto waiter = [&](std::string name) -> asio::awaitable<void> {
            auto permit = co_await semaphore.acquire();
            order.push_back(name);
        };
        asio::co_spawn(io, waiter("a"), asio::detached);
        co_await settle();
        // A wait that loses a race is withdrawn and must not take the next permit.
        asio::steady_timer soon(io, std::chrono::milliseconds(1));
        auto raced = co_await (semaphore.acquire() || soon.async_wait(asio::use_awaitable));
        EXPECT_EQ(raced.index(), 1U);
        asio::co_spawn(io, waiter("b"), asio::detached);
        asio::co_spawn(io, waiter("c"), asio::detached);
        co_await settle();
        held.release();
        co_await settle();
        EXPECT_EQ(semaphore.available(), 1U);
    };
    run_coroutine(io, scenario());
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(AsyncMutex, AnEarlyUnlockAdmitsTheNextHolder) {
    asio::io_context io;
    AsyncMutex mutex;
    auto sequence = [&]() -> asio::awaitable<int> {
        auto first = co_await mutex.lock();
        EXPECT_TRUE(first.owns_lock());
        first.unlock();
        EXPECT_FALSE(first.owns_lock());
        auto second = co_await mutex.lock();
        AsyncMutex::Lock moved = std::move(second);
        moved.unlock();
        auto third = co_await mutex.lock();
        co_return 3;
    };
    EXPECT_EQ(run_coroutine(io, sequence()), 3);
}

TEST(OneShot, EachEndTellsWhetherTheOtherGotTheSignal) {
    asio::io_context io;
    auto scenario = [&]() -> asio::awaitable<void> {
        {  // fired before the wait: the wait takes it
            auto [sender, receiver] = make_one_shot(io.get_executor());
            EXPECT_TRUE(sender.fire());
            EXPECT_FALSE(sender.fire());
            EXPECT_TRUE(co_await receiver.wait());
            EXPECT_FALSE(receiver.close());
        }
        {  // fired while waiting
            auto [sender, receiver] = make_one_shot(io.get_executor());
            asio::post(io, [&sender] { EXPECT_TRUE(sender.fire()); });
            EXPECT_TRUE(co_await receiver.wait());
        }
        {  // receiver gone first: the sender keeps what it meant to hand over
            auto [sender, receiver] = make_one_shot(io.get_executor());
            EXPECT_FALSE(receiver.close());
            EXPECT_FALSE(sender.fire());
        }
        {  // fired, but the receiver gave up before taking it: the receiver owns it now
            auto [sender, receiver] = make_one_shot(io.get_executor());
            EXPECT_TRUE(sender.fire());
            EXPECT_TRUE(receiver.close());
        }
        {  // sender dropped unfired
            auto [sender, receiver] = make_one_shot(io.get_executor());
            { auto dropped = std::move(sender); }
            EXPECT_FALSE(co_await receiver.wait());
        }
    };
    run_coroutine(io, scenario());
}

TEST(ChangeBroadcast, WakesCurrentWaitersAndNeverMissesAChangeAfterSubscribing) {
    asio::io_context io;
    ChangeBroadcast changes;
    auto scenario = [&]() -> asio::awaitable<void> {
        // A change between subscribing and waiting makes the wait complete at once.
        auto early = changes.subscribe();
        changes.notify();
        co_await early.changed();

        // Every waiter of the moment is woken by one notify.
        int woken = 0;
        auto waiter = [&]() -> asio::awaitable<void> {
            co_await changes.subscribe().changed();
            ++woken;
        };
        for (int i = 0; i < 3; ++i) asio::co_spawn(io, waiter(), asio::detached);
        co_await settle();
        changes.notify();
        co_await settle();
        EXPECT_EQ(woken, 3);

        // A later subscription is not woken by an earlier change.
        auto late = changes.subscribe();
        asio::steady_timer never_changed(io, std::chrono::milliseconds(1));
        auto raced = co_await (late.changed() || never_changed.async_wait(asio::use_awaitable));
        EXPECT_EQ(raced.index(), 1U);
    };
    run_coroutine(io, scenario());
}

TEST(BoundedChannel, DeliversInOrderWaitsWhenFullAndEndsAfterTheLastSender) {
    asio::io_context io;
    auto scenario = [&]() -> asio::awaitable<void> {
        auto [sender, receiver] = make_bounded_channel<int>(2);
        bool third_queued = false;
        auto producer = [&third_queued](ChannelSender<int> out) -> asio::awaitable<void> {
            EXPECT_TRUE(co_await out.send(1));
            EXPECT_TRUE(co_await out.send(2));
            EXPECT_TRUE(co_await out.send(3));
            third_queued = true;
        };
        asio::co_spawn(io, producer(sender), asio::detached);
        co_await settle();
        EXPECT_FALSE(third_queued);  // the channel holds two
        { auto dropped = std::move(sender); }
        std::vector<int> received;
        while (auto value = co_await receiver.receive()) received.push_back(*value);
        EXPECT_TRUE(third_queued);
        EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));
    };
    run_coroutine(io, scenario());
}

TEST(BoundedChannel, ASendToAGoneReceiverIsDroppedQuietly) {
    asio::io_context io;
    auto scenario = [&]() -> asio::awaitable<void> {
        auto [sender, receiver] = make_bounded_channel<std::string>(1);
        EXPECT_TRUE(co_await sender.send("kept"));
        // A sender waiting for room gives up once the receiver goes.
        bool gave_up = false;
        auto blocked = [&gave_up](ChannelSender<std::string> out) -> asio::awaitable<void> {
            gave_up = !(co_await out.send("waits"));
        };
        asio::co_spawn(io, blocked(sender), asio::detached);
        co_await settle();
        receiver.close();
        co_await settle();
        EXPECT_TRUE(gave_up);
        EXPECT_FALSE(co_await sender.send("late"));
    };
    run_coroutine(io, scenario());
}

// A value queued without waiting wakes a waiting receiver; a full channel leaves the value with
// the sender, and a gone receiver drops it.
TEST(BoundedChannel, QueuesWithoutWaitingOnlyWhileThereIsRoom) {
    asio::io_context io;
    auto scenario = [&]() -> asio::awaitable<void> {
        auto [sender, receiver] = make_bounded_channel<std::string>(1);
        std::optional<std::string> received;
        auto wait = [&received](ChannelReceiver<std::string>& in) -> asio::awaitable<void> {
            received = co_await in.receive();
        };
        asio::co_spawn(io, wait(receiver), asio::detached);
        co_await settle();
        std::string first = "first";
        EXPECT_EQ(sender.try_send(first), ChannelSender<std::string>::TrySend::Queued);
        co_await settle();
        EXPECT_EQ(received, "first");

        std::string second = "second";
        std::string third = "third";
        EXPECT_EQ(sender.try_send(second), ChannelSender<std::string>::TrySend::Queued);
        EXPECT_EQ(sender.try_send(third), ChannelSender<std::string>::TrySend::Full);
        EXPECT_EQ(third, "third");
        EXPECT_EQ(receiver.try_receive(), "second");

        receiver.close();
        EXPECT_EQ(sender.try_send(third), ChannelSender<std::string>::TrySend::Gone);
    };
    run_coroutine(io, scenario());
}

// What a finished producer left behind is taken without waiting, and a wait for a value that
// loses a race to another wait takes nothing, so no value is lost either way.
TEST(BoundedChannel, TakesWithoutWaitingAndWaitsWithoutTaking) {
    asio::io_context io;
    auto scenario = [&]() -> asio::awaitable<void> {
        auto [sender, receiver] = make_bounded_channel<int>(4);
        EXPECT_EQ(receiver.try_receive(), std::nullopt);

        asio::steady_timer first(io, std::chrono::milliseconds(1));
        auto raced = co_await (receiver.readable() || first.async_wait(asio::use_awaitable));
        EXPECT_EQ(raced.index(), 1U);

        EXPECT_TRUE(co_await sender.send(1));
        EXPECT_TRUE(co_await sender.send(2));
        asio::steady_timer late(io, std::chrono::hours(1));
        raced = co_await (receiver.readable() || late.async_wait(asio::use_awaitable));
        EXPECT_EQ(raced.index(), 0U);
        EXPECT_TRUE(raced.index() == 0 && std::get<0>(raced));

        { auto finished = std::move(sender); }
        EXPECT_TRUE(co_await receiver.readable());
        EXPECT_EQ(receiver.try_receive(), 1);
        EXPECT_EQ(receiver.try_receive(), 2);
        EXPECT_EQ(receiver.try_receive(), std::nullopt);
        EXPECT_FALSE(co_await receiver.readable());
    };
    run_coroutine(io, scenario());
}

}  // namespace
}  // namespace vantorel::common
