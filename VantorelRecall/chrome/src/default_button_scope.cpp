#include "vantorel/chrome/default_button_scope.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtQuick/QQuickWindow>

namespace vantorel::chrome {

void pressButtonWithKeyboard(QQuickItem& button) {
    QPointer<QQuickItem> pressed = &button;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(pressed, &press);
    // Its action may have taken the button away.
    if (!pressed) return;
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(pressed, &release);
}

bool isButton(const QQuickItem& item) {
    return item.inherits("QQuickAbstractButton");
}

DefaultButtonScope::DefaultButtonScope(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemIsFocusScope);
}

void DefaultButtonScope::keyPressEvent(QKeyEvent* event) {
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!returnKey || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        event->ignore();
        return;
    }
    event->accept();
    if (event->isAutoRepeat()) return;
    // The event came up from the focused item, which is this scope or lies inside it. A button a
    // click left the focus on shows no ring, and Return is not its, as in the overlay.
    QQuickItem* focused = window() ? window()->activeFocusItem() : nullptr;
    if (focused && focused != this && isButton(*focused) && focused->property("visualFocus").toBool()) {
        pressButtonWithKeyboard(*focused);
        return;
    }
    Q_EMIT defaultAction();
}

}  // namespace vantorel::chrome
