// Keeps a layout that stands inside another layout in step with its children's visibility, for
// QML: RowLayout { NestedLayout.followsVisibility: true; ... }.
//
// A layout inside another layout lays itself out only when the outer one hands it a new size. A
// child that turns visible or hidden marks the inner layout's list of items stale until the
// outer layout's next polish; a resize of the outer layout before that polish (in the same turn,
// or at any time while the window is hidden, where no polish runs until it is shown) places the
// inner layout's children from the stale list. The polish then brings the list up to
// date but, the inner layout's size being unchanged, never places them again: a child that turned
// visible stays where it was first put (over its first sibling), a child that turned hidden
// keeps its space. Followed, every change of a child's visibility also asks the inner layout for
// a polish of its own, which places its children from the list of that moment.
// Threading: GUI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace vantorel::chrome {

class NestedLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("NestedLayout is only attached to a layout")
    QML_ATTACHED(vantorel::chrome::NestedLayout)
    Q_PROPERTY(bool followsVisibility READ followsVisibility WRITE setFollowsVisibility NOTIFY followsVisibilityChanged)
public:
    explicit NestedLayout(QObject* parent = nullptr);

    static NestedLayout* qmlAttachedProperties(QObject* object);

    [[nodiscard]] bool followsVisibility() const { return following_; }
    void setFollowsVisibility(bool follows);

Q_SIGNALS:
    void followsVisibilityChanged();

private:
    QPointer<QQuickItem> layout_;
    QMetaObject::Connection watch_;
    bool following_ = false;
};

}  // namespace vantorel::chrome
