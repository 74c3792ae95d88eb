#include "vantorel/app_onboarding/screen_behind.hpp"

#include <algorithm>
#include <cmath>

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QRegion>
#include <QtGui/QScreen>
#include <QtGui/QWindow>

namespace vantorel::app_onboarding {

QScreen* screenUnderPointer() {
    if (auto* screen = QGuiApplication::screenAt(QCursor::pos())) return screen;
    if (auto* screen = QGuiApplication::primaryScreen()) return screen;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

QRegion roundedShape(QSize size, qreal radius) {
    const int w = size.width();
    const int h = size.height();
    const int r = std::clamp(static_cast<int>(std::ceil(radius)), 0, std::min(w, h) / 2);
    QRegion shape(0, r, w, h - 2 * r);
    // Row by row through the corners: a pixel is in when its centre lies inside the arc.
    for (int row = 0; row < r; ++row) {
        const double rise = r - row - 0.5;
        const int inset = static_cast<int>(std::lround(r - std::sqrt(r * r - rise * rise)));
        shape += QRect(inset, row, w - 2 * inset, 1);
        shape += QRect(inset, h - 1 - row, w - 2 * inset, 1);
    }
    return shape;
}

void keepRoundedShape(QWindow& window, qreal radius) {
    auto cut = [&window, radius] { window.setMask(roundedShape(window.size(), radius)); };
    cut();
    QObject::connect(&window, &QWindow::widthChanged, &window, cut);
    QObject::connect(&window, &QWindow::heightChanged, &window, cut);
    // The outline is kept in device-independent pixels; a screen of another scale needs it anew.
    QObject::connect(&window, &QWindow::screenChanged, &window, cut);
}

QImage grabScreenBehind(QScreen& screen, const QRect& frame) {
    const QPoint origin = frame.topLeft() - screen.geometry().topLeft();
    return screen.grabWindow(0, origin.x(), origin.y(), frame.width(), frame.height()).toImage();
}

}  // namespace vantorel::app_onboarding
