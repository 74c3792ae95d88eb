// Whether the keys of a window belong to one of its popups that is open: a menu or a sheet holds
// the focus on the window's overlay layer, above the views; a combo box keeps the focus while its
// list is open and works the list itself. Escape then closes that popup, not the window or the
// panel under it.
// Threading: GUI thread only.
#pragma once

class QQuickWindow;

namespace vantorel::chrome {

bool openPopupHasTheKeys(const QQuickWindow& window);

}  // namespace vantorel::chrome
