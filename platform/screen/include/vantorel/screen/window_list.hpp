// The on-screen window list, front to back, taken from the window manager's stacking order
// (`_NET_CLIENT_LIST_STACKING`). Only windows that are mapped and not minimised are listed;
// desktop windows are left out. `layer` follows the window-server convention: 0 for ordinary
// application windows (normal and dialog), above 0 for docks, panels, menus and utilities.
// Each call asks the server afresh; nothing is cached. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "vantorel/screen/display.hpp"

namespace vantorel::screen {

struct WindowInfo {
    xcb_window_t id = XCB_WINDOW_NONE;  // the client window
    std::int32_t layer = 0;
    std::optional<std::int32_t> owner_pid;  // `_NET_WM_PID`, else the X server's own record of the client
    std::optional<std::string> name;        // `_NET_WM_NAME`, else `WM_NAME`
    std::optional<std::string> wm_class_instance;
    std::optional<std::string> wm_class_class;
    std::optional<std::string> gtk_application_id;  // `_GTK_APPLICATION_ID`
    Rect bounds;                                    // root coordinates, window-manager frame included
    Rect client_bounds;                             // root coordinates, the client window alone
};

// Fails when the window manager publishes no stacking list.
std::expected<std::vector<WindowInfo>, ScreenError> list_on_screen_windows(const DisplayConnection& display);

// Whether the window is mapped and not minimised: one round trip.
bool is_shown(const DisplayConnection& display, xcb_window_t window);

// The one window as the list would describe it, asking the server about it alone; none when the
// list would leave it out or there is no stacking list.
std::optional<WindowInfo> describe_listed_window(const DisplayConnection& display, xcb_window_t window);

// The parts of the windows that `selected` picks which no window in front of them covers, as
// disjoint rectangles in root coordinates. `front_to_back` is a list as returned above.
std::vector<Rect> visible_rectangles(std::span<const WindowInfo> front_to_back,
                                     const std::function<bool(const WindowInfo&)>& selected);

}  // namespace vantorel::screen
