// The wait between two steps of a background loop: a delay that may be cut short by the
// daemon's shutdown flag and, for a loop that has one, by its wake-up notifier.
// Threading: awaited by one loop at a time; the flag and the notifier are safe from any thread.
#pragma once

#include <chrono>

#include <asio/awaitable.hpp>

#include "vantorel/common/change_broadcast.hpp"
#include "vantorel/daemon/watch_flag.hpp"

namespace vantorel::daemon {

enum class BackgroundWake {
    Elapsed,        // the delay passed
    Woken,          // the notifier changed since the subscription was taken
    ShutdownAsked,  // the shutdown flag reads true (also when it already did at the start)
    ShutdownUnset,  // the flag was set again but still reads false
};

// A flag that already reads true ends the wait at once: a loop that has work queued up must
// still stop when asked.
[[nodiscard]] asio::awaitable<BackgroundWake> wait_for_background_work(
    WatchFlag& shutdown, std::chrono::steady_clock::duration delay,
    const common::ChangeBroadcast::Subscription* wake = nullptr);

}  // namespace vantorel::daemon
