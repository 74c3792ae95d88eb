// Waiting in a Qt test for a state that announces no signal the test can wait on (a reply that a
// task applies, a window the window manager maps): Qt's events are processed for 20 ms at a time
// until the condition holds or the time is up, so queued replies and timers go on meanwhile.
// Threading: the test's main thread, which is the application's GUI thread.
#pragma once

#include <chrono>
#include <functional>

namespace vantorel::recall_testing {

// True as soon as the condition holds, false when it still does not at the deadline.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace vantorel::recall_testing
