// Where the floating windows of onboarding appear and how they sit over what lies behind them:
// the screen under the pointer, the rounded outline the windows are cut to (so whatever is
// behind shows at their corners, live, with or without a compositor), and a snapshot of part
// of the screen for a card that draws it blurred.
// Threading: GUI thread only (the snapshot is one read of the X display).
#pragma once

#include <QtCore/QRect>
#include <QtGui/QImage>
#include <QtGui/QRegion>

class QScreen;
class QWindow;

namespace vantorel::app_onboarding {

// The screen under the pointer, else the primary screen, else any; none without a screen.
[[nodiscard]] QScreen* screenUnderPointer();

// What `screen` shows inside `frame` (desktop coordinates) now, at the screen's pixel density;
// a null image when the screen cannot be read.
// A rounded rectangle of `size` with corners of `radius`, in whole pixels.
[[nodiscard]] QRegion roundedShape(QSize size, qreal radius);

// Cuts `window` to a rounded rectangle of its size with corners of `radius` (device-independent
// pixels), now and whenever its size or screen changes.
void keepRoundedShape(QWindow& window, qreal radius);

[[nodiscard]] QImage grabScreenBehind(QScreen& screen, const QRect& frame);

}  // namespace vantorel::app_onboarding
