#include "vantorel/app_overlay/recall_overlay_panel.hpp"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QSurfaceFormat>

#include <array>
#include <cstdlib>
#include <cstring>

#include "vantorel/app_overlay/x11_window_focus.hpp"

namespace vantorel::app_overlay {
namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const auto atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The window manager drops _NET_WM_STATE when a window is withdrawn, so it is written again before
// every map; Qt adds its own states (above, for the stays-on-top hint) to what it finds there.
void markSticky(xcb_connection_t* connection, xcb_window_t window) {
    const std::array<xcb_atom_t, 4> states{
        internAtom(connection, "_NET_WM_STATE_ABOVE"), internAtom(connection, "_NET_WM_STATE_STICKY"),
        internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"), internAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, internAtom(connection, "_NET_WM_STATE"),
                        XCB_ATOM_ATOM, 32, states.size(), states.data());
    const std::uint32_t everyDesktop = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, internAtom(connection, "_NET_WM_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
}

}  // namespace

RecallOverlayPanel::RecallOverlayPanel() {
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
    auto surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    setResizeMode(QQuickView::SizeRootObjectToView);
    setTitle(QStringLiteral("Vantorel"));
}

void RecallOverlayPanel::present(QScreen* screen) {
    if (screen) {
        setScreen(screen);
        setGeometry(screen->geometry());
    }
    create();
    if (auto* connection = applicationX11Connection(); connection && !isVisible()) {
        markSticky(connection, static_cast<xcb_window_t>(winId()));
    }
    setOpacity(1);
    show();
    raise();
    requestActivate();
}

}  // namespace vantorel::app_overlay
