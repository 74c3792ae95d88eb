// The accessibility element of a text field that hides what it holds (a password echo mode):
// Qt's own element for such a field has no name (Qt drops the one the view gives it) and gives
// the typed text to any reader of the accessibility bus. This one is named by the field's
// `secretFieldName` property, keeps the password role, its state and its place on the screen,
// and its text is one mask character per character, never the text itself. It sits in Qt's
// tree where Qt's own element would.
// Threading: GUI thread only.
#pragma once

#include <QtCore/QRect>

class QAccessibleInterface;
class QObject;
class QQuickItem;

namespace vantorel::app {

// The element for `object` when it is a Qt Quick text field with a password echo mode; null for
// anything else.
QAccessibleInterface* secretFieldElement(QObject* object);

// What the application's own elements of Qt Quick items share: the element of Qt's tree that
// lists `item`, found from its window down through the children that hold it, so that parent and
// index agree with what Qt lists (none when no element lists it); and where the item is on the
// screen.
QAccessibleInterface* listingElement(const QQuickItem& item);
QRect screenRect(const QQuickItem& item);

}  // namespace vantorel::app
