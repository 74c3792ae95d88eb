#include "vantorel/app_onboarding/screen_behind.hpp"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>

namespace vantorel::app_onboarding {

QScreen* screenUnderPointer() {
    if (auto* screen = QGuiApplication::screenAt(QCursor::pos())) return screen;
    if (auto* screen = QGuiApplication::primaryScreen()) return screen;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

QImage grabScreenBehind(QScreen& screen, const QRect& frame) {
    const QPoint origin = frame.topLeft() - screen.geometry().topLeft();
    return screen.grabWindow(0, origin.x(), origin.y(), frame.width(), frame.height()).toImage();
}

}  // namespace vantorel::app_onboarding
