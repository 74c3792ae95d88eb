#include "vantorel/daemon/runtime/watch_flag.hpp"

#include <algorithm>

#include <asio/co_spawn.hpp>
#include "vantorel/daemon/runtime/asio_tokens.hpp"
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace vantorel::daemon {
namespace {

// A coroutine function rather than a lambda (co_await_operand.hpp).
template <class Timer>
asio::awaitable<void> wait_on(std::shared_ptr<Timer> timer) {
    (void)co_await timer->async_wait(as_result);
}

}  // namespace

void WatchFlag::set(bool value) {
    std::vector<std::shared_ptr<Timer>> woken;
    {
        common::LockGuard lock(mutex_);
        value_ = value;
        ++version_;
        woken.swap(waiters_);
    }
    // An expiry in the past wakes a wait already started and makes one not yet started
    // complete at once, so a waiter cannot miss the change whichever runs first.
    for (auto& timer : woken) {
        asio::post(timer->get_executor(), [timer] { timer->expires_at(std::chrono::steady_clock::time_point::min()); });
    }
}

WatchFlag::Snapshot WatchFlag::snapshot() const {
    common::LockGuard lock(mutex_);
    return Snapshot{value_, version_};
}

asio::awaitable<void> WatchFlag::wait_for_change(std::uint64_t seen) {
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    auto timer = std::make_shared<Timer>(strand, std::chrono::steady_clock::time_point::max());
    {
        common::LockGuard lock(mutex_);
        if (version_ != seen) co_return;
        waiters_.push_back(timer);
    }
    co_await asio::co_spawn(strand, wait_on(timer), asio::use_awaitable);
    common::LockGuard lock(mutex_);
    std::erase(waiters_, timer);
}

asio::awaitable<void> WatchFlag::wait_until_true() {
    for (;;) {
        const Snapshot now = snapshot();
        if (now.value) co_return;
        co_await wait_for_change(now.version);
    }
}

}  // namespace vantorel::daemon
