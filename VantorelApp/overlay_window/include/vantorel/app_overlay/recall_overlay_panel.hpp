// The recall overlay's one window: frameless, transparent where nothing is drawn, covering one
// whole screen, above every ordinary window on every desktop and kept out of the task bar and
// pager. A click on a transparent part lands here, never on the window behind.
// GUI thread only.
#pragma once

#include <QtQuick/QQuickView>

class QScreen;

namespace vantorel::app_overlay {

class RecallOverlayPanel final : public QQuickView {
    Q_OBJECT
public:
    RecallOverlayPanel();

    // Covers the screen's full geometry, shows the panel in front and asks for the keyboard.
    void present(QScreen* screen);
};

}  // namespace vantorel::app_overlay
