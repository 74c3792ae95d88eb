// A watched boolean: one value, any number of waiters, each woken by every later set(), also
// one that leaves the value as it was. It carries the daemon's shutdown request from the
// `shutdown` handler and the signal handlers to the accept loop and the background loops.
// Threading: every member is safe to call from any thread; waiters may run on any executor.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "vantorel/common/mutex.hpp"

namespace vantorel::daemon {

class WatchFlag {
public:
    struct Snapshot {
        bool value = false;
        std::uint64_t version = 0;
    };

    explicit WatchFlag(bool initial = false) noexcept : value_(initial) {}
    WatchFlag(const WatchFlag&) = delete;
    WatchFlag& operator=(const WatchFlag&) = delete;

    void set(bool value);
    [[nodiscard]] Snapshot snapshot() const;
    [[nodiscard]] bool value() const { return snapshot().value; }

    // Completes once set() was called after the snapshot whose version is `seen`; at once when
    // that already happened.
    [[nodiscard]] asio::awaitable<void> wait_for_change(std::uint64_t seen);
    // Completes once the value is true.
    [[nodiscard]] asio::awaitable<void> wait_until_true();

private:
    using Timer = asio::basic_waitable_timer<std::chrono::steady_clock, asio::wait_traits<std::chrono::steady_clock>,
                                             asio::strand<asio::any_io_executor>>;

    mutable common::Mutex mutex_;
    bool value_ GUARDED_BY(mutex_);
    std::uint64_t version_ GUARDED_BY(mutex_) = 0;  // counts set() calls
    // One timer per pending waiter, each touched only on its own strand.
    std::vector<std::shared_ptr<Timer>> waiters_ GUARDED_BY(mutex_);
};

}  // namespace vantorel::daemon
