// The overlay's front panels (the settings, the chat, the captured-context panel) keep the
// keyboard while they are open: Tab and Shift+Tab go round their own controls and never reach the
// recall screen behind. A view marks itself as one with the QML property `keepsTabInside: true`,
// which holds while the focus is in it; one that covers the screen adds `takesTabFromOutside:
// true`, so a Tab from behind it comes into it.
// Threading: GUI thread only.
#pragma once

class QQuickItem;
class QQuickWindow;

namespace vantorel::app_overlay {

// The frontmost shown front panel of the window that holds the focus or takes it, or none.
QQuickItem* frontPanel(QQuickWindow& window);

// Gives the focus to the panel's next (or previous) control in the Tab order, coming round from
// its last to its first; from outside the panel, to its first (or last).
void stepFocusWithin(QQuickItem& panel, bool forward);

}  // namespace vantorel::app_overlay
