// The accessibility step that the still capture runs first: the snapshot of the front window,
// refused for private browser windows, with the check that the same window is still in front.
// Built on the helper's accessibility library over AT-SPI and the EWMH front-window lookups.
// The bus is used from one worker thread of the step's own; a still waits at most five seconds
// for its snapshot and then goes out without one (a browser's only when the step had found its
// window not private by then, since only its tree might tell a private window), so no
// application that stops answering can hold up a still or a command for longer. Between
// snapshots the same thread decides, one window at a time, the browser windows behind the front
// one that stills have shown (browser_window_privacy_memory.hpp); the front window's own
// verdict is kept there too, so a window that goes behind is known at once.
#pragma once

#include <memory>

#include "vantorel/shim/still_capture.hpp"
#include "vantorel/screen/application_id.hpp"
#include "vantorel/common/environment.hpp"
#include "vantorel/screen/display_connection.hpp"

namespace vantorel::shim {

// The display and the entries must outlive the step; a browser's script runner starts with
// `environment`, the helper's.
std::unique_ptr<AccessibilityStep> make_accessibility_step(const screen::DisplayConnection& display,
                                                           const screen::DesktopEntryIndex& desktop_entries,
                                                           const common::Environment& environment);

}  // namespace vantorel::shim
