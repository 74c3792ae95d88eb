// X11 helpers for tests on the test session's display. Waits are for the server's own events
// (the map notification, the active-window property) or for a condition with a deadline, never
// a fixed sleep (eventually.hpp for conditions).
// Threading: one owner per object.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

namespace vantorel::test_support {

// The test session's display, DISPLAY as this test process has it; empty when it is unset. The
// code under test is handed its display, as a program hands down what its Environment says.
inline std::string session_display() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr ? display : "";
}

// Waits until the server has processed every request sent on the connection so far.
void sync_with_server(xcb_connection_t* connection);

// True once the window is viewable.
bool is_viewable(xcb_connection_t* connection, xcb_window_t window);

// Waits for the root's `_NET_ACTIVE_WINDOW` notices until the window manager names `window`
// active; false once `timeout` passed. The window manager raises a window before it takes the
// focus, so a window in front of the others may not be the active one yet. Selects the root's
// property changes on the connection for the rest of its life.
bool wait_until_active(xcb_ewmh_connection_t& ewmh, xcb_window_t window,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Waits until the screen holds still: no pixel of the root window changes for `quiet`, as after an
// animation (a fade-in, a panel's entrance) has ended; false once `timeout` passed first (a spinner
// turns, a cursor blinks fast). Asked once the change is under way, as the screen cannot tell a
// change that has not started from one that is over. Opens a connection of its own.
bool screen_holds_still(std::chrono::milliseconds quiet = std::chrono::milliseconds(300),
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Whether a test window names its process in `_NET_WM_PID`, as most toolkits do, or leaves
// the property out, as Tk, some Java toolkits and remote clients do.
enum class ProcessIdHint { Published, Withheld };

// A managed top-level window with the given background colour, WM_CLASS (both parts) and name,
// owned by a process of its own so that the window manager and the helper see it as one
// application. The constructor returns once the window is mapped and the window manager has
// made it the active window (or a deadline passed). It lives until the object is destroyed.
class WindowProcess {
public:
    WindowProcess(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height, std::uint32_t colour,
                  const std::string& wm_class, ProcessIdHint pid_hint = ProcessIdHint::Published);
    WindowProcess(const WindowProcess&) = delete;
    WindowProcess& operator=(const WindowProcess&) = delete;
    ~WindowProcess();

    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

}  // namespace vantorel::test_support
