#include "vantorel/app/attached_action_element.hpp"

#include <QtGui/QAccessibleObject>
#include <QtGui/QWindow>
#include <QtQuick/QQuickItem>

#include "vantorel/app/item_elements.hpp"

namespace vantorel::app {
namespace {

QObject* attachment(const QQuickItem& item) {
    for (QObject* attached : item.children()) {
        if (attached->inherits("QQuickAccessibleAttached")) return attached;
    }
    return nullptr;
}

QAccessible::Role givenRole(const QQuickItem& item) {
    const QVariant role = attachedValue(item, "role");
    return role.isValid() ? QAccessible::Role(role.toInt()) : QAccessible::NoRole;
}

bool isScrollBar(const QQuickItem& item) {
    return item.inherits("QQuickScrollBar");
}

bool isOfKind(const QQuickItem& item) {
    if (isScrollBar(item)) return true;
    // Controls, texts and fields have elements of their own; this is for the items the view makes one of.
    if (item.inherits("QQuickControl") || item.inherits("QQuickText") || item.inherits("QQuickTextInput") ||
        item.inherits("QQuickTextEdit"))
        return false;
    const QAccessible::Role role = givenRole(item);
    return role == QAccessible::Link || role == QAccessible::Slider;
}

// A descendant that has an element of its own, as Qt lists them.
bool hasElement(const QQuickItem& item) {
    return QAccessible::queryAccessibleInterface(const_cast<QQuickItem*>(&item)) != nullptr;
}

class AttachedActionElement final : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit AttachedActionElement(QQuickItem* item) : QAccessibleObject(item) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QWindow* window() const override { return item()->window(); }
    QAccessibleInterface* parent() const override { return listingElement(*item()); }
    int childCount() const override { return int(listed().size()); }
    QAccessibleInterface* child(int index) const override {
        const QObjectList children = listed();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index))
                                                     : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child ? int(listed().indexOf(child->object())) : -1;
    }

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
            case QAccessible::Name:
                return attachedValue(*item(), "name").toString();
            case QAccessible::Description:
                return attachedValue(*item(), "description").toString();
            default:
                return {};
        }
    }
    QAccessible::Role role() const override {
        return isScrollBar(*item()) ? QAccessible::ScrollBar : givenRole(*item());
    }
    QAccessible::State state() const override {
        QAccessible::State state = placedItemState(*item());
        // A link kept in the Tab chain while it is out of view is drawn wholly transparent then.
        state.invisible = state.invisible || qFuzzyIsNull(item()->opacity());
        state.focusable = !state.disabled && item()->activeFocusOnTab();
        state.selected = attachedValue(*item(), "selected").toBool();
        return state;
    }
    QRect rect() const override { return screenRect(*item()); }

    QStringList actionNames() const override {
        const bool steps = role() == QAccessible::Slider || role() == QAccessible::ScrollBar;
        QStringList names = steps ? QStringList{increaseAction(), decreaseAction()} : QStringList{pressAction()};
        if (state().focusable) names.append(setFocusAction());
        return names;
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    // Each action is the attachment's signal of it, which the view's handler answers.
    void doAction(const QString& name) override {
        if (!item()->isEnabled()) return;
        if (name == setFocusAction()) {
            item()->forceActiveFocus(Qt::OtherFocusReason);
            return;
        }
        // A scroll bar steps itself; the view gives it no handlers.
        if (isScrollBar(*item()) && (name == increaseAction() || name == decreaseAction())) {
            QMetaObject::invokeMethod(item(), name == increaseAction() ? "increase" : "decrease");
            return;
        }
        const char* signal = name == pressAction()      ? "pressAction"
                             : name == increaseAction() ? "increaseAction"
                             : name == decreaseAction() ? "decreaseAction"
                                                        : nullptr;
        if (QObject* attached = attachment(*item()); attached && signal && actionNames().contains(name)) {
            QMetaObject::invokeMethod(attached, signal);
        }
    }

private:
    QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }
    QObjectList listed() const {
        QObjectList children;
        collectOutermost(*item(), hasElement, children);
        return children;
    }
};

bool fitsRole(QAccessibleInterface& element, const QQuickItem& item) {
    return (dynamic_cast<AttachedActionElement*>(&element) != nullptr) == isOfKind(item);
}

}  // namespace

QAccessibleInterface* attachedActionElement(QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    QObject* attached = item ? attachment(*item) : nullptr;
    if (!attached) return nullptr;
    watchElementKind(*item, *attached, {"role"}, &fitsRole);
    return isOfKind(*item) ? new AttachedActionElement(item) : nullptr;
}

}  // namespace vantorel::app
