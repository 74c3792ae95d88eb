// What the application's own accessibility elements of Qt Quick items share: the element of Qt's
// tree that lists an item, where the item is on the screen, what the view said of it through its
// accessibility attachments, the state every such element starts from, the walk that finds the
// items an element lists below it and the look-ups among them, and the watch that drops an
// element whose kind changed.
// Threading: GUI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QRect>
#include <QtCore/QVariant>
#include <QtGui/QAccessible>

#include <initializer_list>

class QQuickItem;

namespace vantorel::app {

// The element of Qt's tree that lists `item`, found from its window down through the children
// that hold it, so that parent and index agree with what Qt lists (none when no element lists it).
QAccessibleInterface* listingElement(const QQuickItem& item);
QRect screenRect(const QQuickItem& item);
// The first value of `property` that is set among the item's accessibility attachments (it can
// hold more than one).
QVariant attachedValue(const QObject& item, const char* property);

// Hidden (the item, or the window it is in), off the window's screen area, off, and whether it
// has the keyboard: what is left for each element to add is whether it takes the keyboard.
QAccessible::State placedItemState(const QQuickItem& item);

// The items below `under` that `keep` takes, each without those below it: the walk goes no
// deeper than an item it keeps.
void collectOutermost(const QQuickItem& under, bool (*keep)(const QQuickItem&), QObjectList& found);

// The element of the `index`th of the objects an element lists below it; none past either end.
QAccessibleInterface* listedElement(const QObjectList& listed, int index);
// Where `child`'s object stands among them; -1 when it is not there (or there is no child).
int indexAmongListed(const QObjectList& listed, const QAccessibleInterface* child);

// Whether the element an item has is of the kind the item calls for now.
using ElementFitsItem = bool (*)(QAccessibleInterface& element, const QQuickItem& item);
// An element is made as its item is made, before the view sets what decides its kind: once one
// of `properties` of `source` (the item, or its attachment) changes, the item's element is
// dropped when it no longer fits, and the next look-up makes the right one. One watch per item
// and `fits`; a property without a change signal is not followed, and with none followed there
// is no watch, so a later call tries again.
void watchElementKind(QQuickItem& item, QObject& source, std::initializer_list<const char*> properties,
                      ElementFitsItem fits);

}  // namespace vantorel::app
