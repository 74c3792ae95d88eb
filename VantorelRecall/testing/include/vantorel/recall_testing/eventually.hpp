// Waiting in a Qt test for a state that announces no signal the test can wait on (a reply that a
// task applies, a window the window manager maps): Qt's events are processed for 20 ms at a time
// until the condition holds or the time is up, so queued replies and timers go on meanwhile.
// Threading: the test's main thread, which is the application's GUI thread.
#pragma once

#include <chrono>
#include <functional>

class QQuickWindow;

namespace vantorel::recall_testing {

// True as soon as the condition holds, false when it still does not at the deadline.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The one wait for a time: that something does NOT happen (a timer that must not fire, a request
// that must not go) can only be shown by watching for a while. True when the condition held at
// every look over the whole `window`, false as soon as it fails; Qt's events go on meanwhile.
bool holdsThroughout(const std::function<bool()>& condition, std::chrono::milliseconds window);

// Waits until what the window shows has come to rest: the same frame drawn three times running,
// a look apart, so that fades, transitions and layouts that were started have ended. A window that
// never rests (a spinner turning) does not settle; wait for its own state instead.
bool settles(QQuickWindow& window, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Waits until what was changed before the call has been laid out and drawn: the window has come
// to rest, or, where something keeps moving (a caret, a spinner), it has drawn two frames since.
bool laidOut(QQuickWindow& window, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace vantorel::recall_testing
