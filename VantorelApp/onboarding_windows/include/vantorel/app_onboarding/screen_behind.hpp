// Where the floating windows of onboarding appear and what lies behind them: the screen under
// the pointer, and a snapshot of part of it taken before a window covers it (an X11 desktop
// without a compositor shows nothing behind a window of its own, so the windows draw it).
// Threading: GUI thread only (the snapshot is one read of the X display).
#pragma once

#include <QtCore/QRect>
#include <QtGui/QImage>

class QScreen;

namespace vantorel::app_onboarding {

// The screen under the pointer, else the primary screen, else any; none without a screen.
[[nodiscard]] QScreen* screenUnderPointer();

// What `screen` shows inside `frame` (desktop coordinates) now, at the screen's pixel density;
// a null image when the screen cannot be read.
[[nodiscard]] QImage grabScreenBehind(QScreen& screen, const QRect& frame);

}  // namespace vantorel::app_onboarding
