// The keyboard's way back to the application once a window that took it has gone: a prompt of the
// application's own, its settings window, or a prompt the desktop shows for it (the keyring's).
// Taken as that window opens, it holds the application's window that has the keyboard then, and
// the control in it; given back once the window has gone, while none of the application's windows
// has the keyboard, the window takes it again with that control. When that window is gone,
// hidden or on its way out (or none had the keyboard, as for a prompt shown at launch), the
// application's shown window that had the keyboard last takes it, as the overlay opened under
// such a prompt does; when there is none, the desktop's own choice stands. The control that has the keyboard then has
// it as the user's last press gives it: after a key, drawn with the ring and pressed by the keys. Threading: GUI thread
// only.
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QWindow>
#include <QtQuick/QQuickItem>

namespace vantorel::chrome {

class KeyboardWatch;

class KeyboardReturn {
public:
    // The application's window with the keyboard now and its focused control, either maybe none;
    // `keyboard` (which may go first) names the windows that had it before and the last press.
    [[nodiscard]] static KeyboardReturn take(const KeyboardWatch& keyboard);

    void giveBack() const;

    // A window on its way out (fading before it hides) is never given the keyboard back: the
    // window shown in its place has it.
    static void refuseTo(QWindow& leaving);

    // Whether the window may have the keyboard: shown, taking focus, and not on its way out.
    [[nodiscard]] static bool mayTake(const QWindow* window);

private:
    QPointer<const KeyboardWatch> keyboard_;
    QPointer<QWindow> window_;
    QPointer<QQuickItem> control_;
};

}  // namespace vantorel::chrome
