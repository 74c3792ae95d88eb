#include "vantorel/common/change_broadcast.hpp"

#include <algorithm>

#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace vantorel::common {

ChangeBroadcast::Subscription ChangeBroadcast::subscribe() const {
    LockGuard lock(mutex_);
    return Subscription(*this, version_);
}

void ChangeBroadcast::notify() {
    // The wake-ups are sent, and this side's hold on each channel dropped, under the lock: a
    // waiter that gives up takes the lock to leave (forget), so no channel is touched after its
    // task, and possibly the executor it runs on, has gone. Sending only posts the waiter's
    // completion, so no waiter runs under the lock. Each channel has room for one message, so
    // a wake-up sent before its wait started is kept for it.
    LockGuard lock(mutex_);
    ++version_;
    for (const auto& waiter : waiters_) waiter->try_send(std::error_code{}, true);
    waiters_.clear();
}

void ChangeBroadcast::forget(const std::shared_ptr<Waiter>& waiter) const {
    LockGuard lock(mutex_);
    std::erase(waiters_, waiter);
}

asio::awaitable<void> ChangeBroadcast::Subscription::changed() const {
    auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor, 1);
    {
        LockGuard lock(owner_->mutex_);
        if (owner_->version_ != seen_) co_return;
        owner_->waiters_.push_back(waiter);
    }
    // Also runs when the waiting task is destroyed while suspended here.
    struct Forget {
        const ChangeBroadcast* owner;
        const std::shared_ptr<Waiter>& waiter;
        ~Forget() { owner->forget(waiter); }
    } forget{owner_, waiter};
    (void)co_await waiter->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
}

}  // namespace vantorel::common
