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

class QAccessibleInterface;
class QObject;

namespace vantorel::app {

// The element for `object` when it is a Qt Quick text field; null for anything else (a read-only
// text edit among them, which keeps Qt's element).
QAccessibleInterface* textFieldElement(QObject* object);

}  // namespace vantorel::app
