#include "vantorel/chrome/open_popup.hpp"

#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

namespace vantorel::chrome {

bool openPopupHasTheKeys(const QQuickWindow& window) {
    const QQuickItem* focused = window.activeFocusItem();
    if (focused && focused->inherits("QQuickComboBox")) {
        const auto* list = focused->property("popup").value<QObject*>();
        if (list && list->property("visible").toBool()) return true;
    }
    for (const QQuickItem* item = focused; item; item = item->parentItem()) {
        if (item->inherits("QQuickOverlay")) return true;
    }
    return false;
}

}  // namespace vantorel::chrome
