// A change notifier for coroutines: notify() wakes every task waiting at that moment; a task
// that subscribes later is not woken by an earlier change. A task subscribes first, then looks
// at the state it cares about, then waits, so a change between the look and the wait is never
// missed: the wait of a subscription that is already behind completes at once.
// Threading: safe from any thread; waiters resume on their own executors.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include "vantorel/common/mutex.hpp"

namespace vantorel::common {

class ChangeBroadcast {
public:
    class Subscription {
    public:
        // Completes once notify() was called after this subscription was taken. A wait whose
        // operation is cancelled completes early, without an exception.
        [[nodiscard]] asio::awaitable<void> changed() const;

    private:
        friend class ChangeBroadcast;
        Subscription(const ChangeBroadcast& owner, std::uint64_t seen) noexcept : owner_(&owner), seen_(seen) {}

        const ChangeBroadcast* owner_;
        std::uint64_t seen_;
    };

    ChangeBroadcast() = default;
    ChangeBroadcast(const ChangeBroadcast&) = delete;
    ChangeBroadcast& operator=(const ChangeBroadcast&) = delete;

    [[nodiscard]] Subscription subscribe() const;
    void notify();

private:
    // (A signature of the error alone is ambiguous to this Asio's channel traits.)
    using Waiter = asio::experimental::concurrent_channel<void(std::error_code, bool)>;

    void forget(const std::shared_ptr<Waiter>& waiter) const;

    mutable Mutex mutex_;
    std::uint64_t version_ GUARDED_BY(mutex_) = 0;  // counts notify() calls
    mutable std::vector<std::shared_ptr<Waiter>> waiters_ GUARDED_BY(mutex_);
};

}  // namespace vantorel::common
