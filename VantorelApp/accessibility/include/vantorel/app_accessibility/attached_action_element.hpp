// The accessibility element of a plain Qt Quick item the view gives the role of a link or a
// slider and its actions through the Accessible attachment (a press, or an increase and a
// decrease), and of a scroll bar, which steps itself. Qt's own element for such an item lists
// each of those actions twice: once for the role (or for the value a slider has) and once for the
// handler (the scroll bar's own). This one lists each once, with
// SetFocus when the item takes the keyboard; runs them as the view's handlers; says whether the
// item is enabled; and lists below it what Qt would. A slider reads its value from the item's
// `value`, `from` and `to` properties and tells a reader when it changes; where the item has a
// `valueText`, that is its text (the bus of this Qt carries no text of a value). It sits in Qt's
// tree where Qt's own element would. The element is made as the attachment is, before the view's
// role is set: when the role changes, an element no longer of the item's kind is dropped, and the
// next look-up makes the right one.
// Threading: GUI thread only.
#pragma once

class QAccessibleInterface;
class QObject;

namespace vantorel::app {

// The element for `object` when it is such an item; null for anything else.
QAccessibleInterface* attachedActionElement(QObject* object);

}  // namespace vantorel::app
