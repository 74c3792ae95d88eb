// A value behind its own plain mutex, for the live settings of the daemon state: each has one
// owner and one lock, read by copy and replaced whole, so no lock is ever held across a
// suspension point or together with another.
// Threading: safe to call from any thread.
#pragma once

#include <utility>

#include "vantorel/common/mutex.hpp"

namespace vantorel::daemon {

template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    [[nodiscard]] T get() const {
        const common::LockGuard lock(mutex_);
        return value_;
    }
    void set(T value) {
        const common::LockGuard lock(mutex_);
        value_ = std::move(value);
    }
    // Runs `fn` on the value under the lock; `fn` must not suspend or take another lock.
    template <class Fn>
    decltype(auto) with(Fn&& fn) {
        const common::LockGuard lock(mutex_);
        return std::forward<Fn>(fn)(value_);
    }

private:
    mutable common::Mutex mutex_;
    T value_ GUARDED_BY(mutex_){};
};

}  // namespace vantorel::daemon
