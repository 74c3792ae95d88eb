// Keyboard focus drawn in every window of the application: a ring around the control that took
// the focus from the keyboard (Tab, Backtab or a shortcut), over everything else in its window,
// following the control as it moves. The restyled Basic controls draw no focus of their own; a
// focus that came from a click or from the application itself draws nothing, and neither does
// a window that is not the active one.
// Threading: GUI thread only.
#pragma once

class QQuickItem;

namespace vantorel::app {

// Whether the item holds the focus it took from the keyboard, as the ring is drawn for it.
bool focusedFromKeyboard(const QQuickItem& item);

// Gives each Qt Quick window its ring as it is first shown; call once, after the application
// object exists.
void drawKeyboardFocus();

}  // namespace vantorel::app
