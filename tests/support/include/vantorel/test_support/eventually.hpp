// Waiting for a state that announces no event of its own (a daemon's replies, a window list, an
// accessibility bus, a file another process writes): the condition is asked again every 20 ms
// until it holds or the time is up. Where the state does announce itself (a pipe, a process's
// exit, an X event), wait on that instead.
// Threading: the condition runs on the calling thread.
#pragma once

#include <chrono>
#include <functional>

namespace vantorel::test_support {

// True as soon as the condition holds, false when it still does not at the deadline.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The one wait for a time: that something does NOT happen (a process that must not start, a
// deadline that must not pass early) can only be shown by watching for a while. True when the
// condition held at every look over the whole `window`, false as soon as it fails.
bool holds_throughout(const std::function<bool()>& condition, std::chrono::milliseconds window);

}  // namespace vantorel::test_support
