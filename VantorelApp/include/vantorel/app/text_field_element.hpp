// The accessibility element of a text field a user types into (a Qt Quick text input, or a text
// edit that is not read-only). Qt's own element for such a field offers its text to read but not
// to edit, says the field works even when it is off, and for a field that hides what it holds (a
// password echo mode) has no name and gives the typed text to any reader of the accessibility
// bus. This one reads and edits the text (insert, delete, replace, the cursor and the selection),
// says whether the field is enabled and editable, and keeps its place on the screen. A field that
// hides its text is named by its `secretFieldName` property, reads as a password field, and its
// text is one mask character per character, never the text itself. It sits in Qt's tree where
// Qt's own element would.
// Threading: GUI thread only.
#pragma once

#include <QtCore/QRect>
#include <QtCore/QVariant>

class QAccessibleInterface;
class QObject;
class QQuickItem;

namespace vantorel::app {

// The element for `object` when it is a Qt Quick text field; null for anything else (a read-only
// text edit among them, which keeps Qt's element).
QAccessibleInterface* textFieldElement(QObject* object);

// What the application's own elements of Qt Quick items share: the element of Qt's tree that
// lists `item`, found from its window down through the children that hold it, so that parent and
// index agree with what Qt lists (none when no element lists it); and where the item is on the
// screen; and what the view said of an item through its accessibility attachments (it can hold
// more than one): the first value of `property` that is set.
QAccessibleInterface* listingElement(const QQuickItem& item);
QRect screenRect(const QQuickItem& item);
QVariant attachedValue(const QObject& item, const char* property);

}  // namespace vantorel::app
