// The window manager's idea of the active window (_NET_ACTIVE_WINDOW on the root) and the request
// that hands the focus to a window, as a pager would ask for it.
// GUI thread only (Qt's own X11 connection).
#pragma once

#include <xcb/xcb.h>

#include <optional>

namespace vantorel::app_overlay {

// The application's own connection (Qt's), none when Qt runs on another platform than X11.
xcb_connection_t* applicationX11Connection();
// The active client window, none when the window manager names none.
std::optional<xcb_window_t> activeX11Window(xcb_connection_t* connection);
void activateX11Window(xcb_connection_t* connection, xcb_window_t window);

}  // namespace vantorel::app_overlay
