#include "vantorel/harness/cancel.hpp"

#include "vantorel/common/change_broadcast.hpp"
#include "vantorel/common/mutex.hpp"

namespace vantorel::harness {

struct CancelToken::State {
    mutable common::Mutex mutex;
    bool cancelled GUARDED_BY(mutex) = false;  // only ever goes from false to true
    // Its version advances on every cancel; a waiter that subscribed before is always woken.
    common::ChangeBroadcast raised;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
    {
        common::LockGuard lock(state_->mutex);
        state_->cancelled = true;
    }
    state_->raised.notify();
}

bool CancelToken::is_cancelled() const {
    common::LockGuard lock(state_->mutex);
    return state_->cancelled;
}

asio::awaitable<void> CancelToken::cancelled() const {
    const auto subscription = state_->raised.subscribe();
    if (is_cancelled()) co_return;
    co_await subscription.changed();
}

}  // namespace vantorel::harness
