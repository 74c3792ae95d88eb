#include "vantorel/app_accessibility/item_elements.hpp"

#include <QtCore/QMetaMethod>
#include <QtGui/QWindow>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

namespace vantorel::app {
namespace {

class ElementKindWatch final : public QObject {
    Q_OBJECT
public:
    ElementKindWatch(QQuickItem& item, ElementFitsItem fits) : QObject(&item), fits_(fits) {}

    [[nodiscard]] ElementFitsItem fits() const noexcept { return fits_; }

public Q_SLOTS:
    void renew() {
        auto* item = static_cast<QQuickItem*>(parent());
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(item);
        if (element && !fits_(*element, *item)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
    }

private:
    ElementFitsItem fits_;
};

}  // namespace

void watchElementKind(QQuickItem& item, QObject& source, std::initializer_list<const char*> properties,
                      ElementFitsItem fits) {
    for (const auto* watch : item.findChildren<ElementKindWatch*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (watch->fits() == fits) return;
    }
    auto* watch = new ElementKindWatch(item, fits);
    const QMetaMethod renew =
        ElementKindWatch::staticMetaObject.method(ElementKindWatch::staticMetaObject.indexOfSlot("renew()"));
    const QMetaObject* type = source.metaObject();
    bool followed = false;
    for (const char* property : properties) {
        const int changed = type->indexOfProperty(property);
        if (changed < 0 || !type->property(changed).hasNotifySignal()) continue;
        QObject::connect(&source, type->property(changed).notifySignal(), watch, renew);
        followed = true;
    }
    if (!followed) delete watch;
}

QAccessibleInterface* listingElement(const QQuickItem& item) {
    QAccessibleInterface* container = item.window() ? QAccessible::queryAccessibleInterface(item.window()) : nullptr;
    while (container) {
        QAccessibleInterface* holder = nullptr;
        for (int i = 0, n = container->childCount(); i < n && !holder; ++i) {
            QAccessibleInterface* child = container->child(i);
            auto* listed = child ? qobject_cast<QQuickItem*>(child->object()) : nullptr;
            if (listed == &item) return container;
            if (listed && listed->isAncestorOf(&item)) holder = child;
        }
        container = holder;
    }
    return nullptr;
}

QRect screenRect(const QQuickItem& item) {
    const QWindow* shownIn = item.window();
    if (!shownIn) return {};
    const QRectF scene = item.mapRectToScene(QRectF(QPointF(0, 0), item.size()));
    return {shownIn->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize()};
}

QVariant attachedValue(const QObject& item, const char* property) {
    for (const QObject* attached : item.children()) {
        if (!attached->inherits("QQuickAccessibleAttached")) continue;
        const QVariant value = attached->property(property);
        if (value.isValid() && !value.isNull() && value != QVariant(value.metaType())) return value;
    }
    return {};
}

QAccessible::State placedItemState(const QQuickItem& item) {
    QAccessible::State state;
    const QWindow* shownIn = item.window();
    state.invisible = !shownIn || !shownIn->isVisible() || !item.isVisible();
    state.offscreen = !state.invisible && !shownIn->geometry().intersects(screenRect(item));
    state.disabled = !item.isEnabled();
    state.focused = item.hasActiveFocus();
    return state;
}

QAccessibleInterface* listedElement(const QObjectList& listed, int index) {
    return index >= 0 && index < listed.size() ? QAccessible::queryAccessibleInterface(listed.at(index)) : nullptr;
}

int indexAmongListed(const QObjectList& listed, const QAccessibleInterface* child) {
    return child ? int(listed.indexOf(child->object())) : -1;
}

void collectOutermost(const QQuickItem& under, bool (*keep)(const QQuickItem&), QObjectList& found) {
    for (QQuickItem* child : under.childItems()) {
        if (keep(*child)) {
            found.append(child);
        } else {
            collectOutermost(*child, keep, found);
        }
    }
}

}  // namespace vantorel::app

#include "item_elements.moc"
