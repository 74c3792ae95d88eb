// The end of a piece of work that runs beside a loop reading what it produces, raced with
// that loop: the work puts its result here, the loop takes it when it is ready for it, and the
// work then waits until the loop releases it, so that only the loop ever ends the race and
// the loop is never abandoned in the middle of its own step. A loop that ends early (a stop)
// releases too, and the race then abandons the work still under way.
// Threading: the two sides may run on different threads; every member is safe from either.
#pragma once

#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>

#include "vantorel/common/change_broadcast.hpp"
#include "vantorel/common/mutex.hpp"

namespace vantorel::harness {

template <class T>
class HandOver {
public:
    void put(T value) {
        {
            common::LockGuard lock(mutex_);
            value_ = std::move(value);
        }
        changed_.notify();
    }
    [[nodiscard]] std::optional<T> take() {
        common::LockGuard lock(mutex_);
        return std::exchange(value_, std::nullopt);
    }
    // Taken before take() finds nothing, then waited on: a put in between is not missed.
    [[nodiscard]] common::ChangeBroadcast::Subscription watch() const { return changed_.subscribe(); }

    void release() {
        {
            common::LockGuard lock(mutex_);
            released_ = true;
        }
        changed_.notify();
    }
    // Completes once the loop has released, or at once when the race already abandons the work.
    [[nodiscard]] asio::awaitable<void> released() const {
        for (;;) {
            const auto subscription = changed_.subscribe();
            {
                common::LockGuard lock(mutex_);
                if (released_) co_return;
            }
            const auto cancellation = co_await asio::this_coro::cancellation_state;
            if (cancellation.cancelled() != asio::cancellation_type::none) co_return;
            co_await subscription.changed();
        }
    }

private:
    mutable common::Mutex mutex_;
    std::optional<T> value_ GUARDED_BY(mutex_);
    bool released_ GUARDED_BY(mutex_) = false;  // never goes back
    common::ChangeBroadcast changed_;
};

}  // namespace vantorel::harness
