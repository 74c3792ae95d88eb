#include "vantorel/chrome/nested_layout.hpp"

#include <QtQuick/QQuickItem>

namespace vantorel::chrome {

NestedLayout::NestedLayout(QObject* parent) : QObject(parent), layout_(qobject_cast<QQuickItem*>(parent)) {}

NestedLayout* NestedLayout::qmlAttachedProperties(QObject* object) {
    return new NestedLayout(object);
}

void NestedLayout::setFollowsVisibility(bool follows) {
    if (follows == following_) return;
    following_ = follows;
    QObject::disconnect(watch_);
    if (following_ && layout_) {
        // Emitted for a child whose visibility changed, and for the children at once when an
        // ancestor's did.
        watch_ = connect(layout_, &QQuickItem::visibleChildrenChanged, this, [this] {
            if (layout_) layout_->polish();
        });
    }
    Q_EMIT followsVisibilityChanged();
}

}  // namespace vantorel::chrome
