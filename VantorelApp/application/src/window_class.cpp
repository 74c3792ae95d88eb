#include "window_class.hpp"

#include <xcb/xcb.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QPlatformSurfaceEvent>
#include <QtGui/QWindow>

#include <string_view>

#include "vantorel/app_overlay/x11_window_focus.hpp"
#include "vantorel/shell/application_bundle.hpp"

namespace vantorel::app {
namespace {

class WindowClassFilter final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::PlatformSurface ||
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() != QPlatformSurfaceEvent::SurfaceCreated) {
            return false;
        }
        auto* window = qobject_cast<QWindow*>(watched);
        xcb_connection_t* connection = app_overlay::applicationX11Connection();
        if (window == nullptr || connection == nullptr) return false;
        // Instance and class, each ended by a NUL byte (ICCCM 4.1.2.5).
        const std::string& id = shell::ApplicationBundle::current().bundleIdentifier;
        std::string value = id + '\0' + id + '\0';
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                            XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(value.size()),
                            value.data());
        return false;
    }
};

}  // namespace

void useDesktopIdAsWindowClass() {
    qGuiApp->installEventFilter(new WindowClassFilter(qGuiApp));
}

}  // namespace vantorel::app
