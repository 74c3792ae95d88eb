// What the daemon's background loops share: their start, detached on a strand of their own,
// and the wait between two steps, a delay that the shutdown flag and, for a loop that has
// one, its wake-up notifier cut short.
// Threading: a loop's waits complete on its strand; the flag and the notifier are safe from
// any thread.
#pragma once

#include <chrono>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "vantorel/common/change_broadcast.hpp"
#include "vantorel/daemon/runtime/watch_flag.hpp"

namespace vantorel::daemon {

// Starts the loop on a new strand of `runtime`; nobody waits for it.
void spawn_background_loop(const asio::any_io_executor& runtime, asio::awaitable<void> loop);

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
