#include "vantorel/app_accessibility/attached_action_element.hpp"

#include <QtCore/QMetaMethod>
#include <QtGui/QAccessibleObject>
#include <QtGui/QWindow>
#include <QtQuick/QQuickItem>

#include "vantorel/app_accessibility/item_elements.hpp"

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

// The view's `valueText` of a slider, as a text a reader reads but does not edit.
bool hasValueText(const QQuickItem& item) {
    return item.metaObject()->indexOfProperty("valueText") >= 0;
}

class AttachedActionElement final : public QAccessibleObject,
                                    public QAccessibleActionInterface,
                                    public QAccessibleValueInterface,
                                    public QAccessibleTextInterface {
public:
    explicit AttachedActionElement(QQuickItem* item) : QAccessibleObject(item) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        if (role() != QAccessible::Slider) return nullptr;
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        if (type == QAccessible::TextInterface && hasValueText(*item()))
            return static_cast<QAccessibleTextInterface*>(this);
        return nullptr;
    }

    QWindow* window() const override { return item()->window(); }
    QAccessibleInterface* parent() const override { return listingElement(*item()); }
    int childCount() const override { return int(listed().size()); }
    QAccessibleInterface* child(int index) const override { return listedElement(listed(), index); }
    int indexOfChild(const QAccessibleInterface* child) const override { return indexAmongListed(listed(), child); }

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
            case QAccessible::Name:
                return attachedValue(*item(), "name").toString();
            case QAccessible::Description:
                return attachedValue(*item(), "description").toString();
            case QAccessible::Value:
                return valueText();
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

    // A slider's value: what the view says of it. A reader moves it by the view's own steps (the
    // increase and the decrease), which need not be even; none is set from the bus.
    QVariant currentValue() const override { return item()->property("value"); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return item()->property("to"); }
    QVariant minimumValue() const override { return item()->property("from"); }
    QVariant minimumStepSize() const override { return {}; }

    // A slider's value as the view words it, read whole; no caret, no selection.
    QString text(int startOffset, int endOffset) const override {
        const QString whole = valueText();
        if (endOffset < 0 || endOffset > whole.size()) endOffset = int(whole.size());
        startOffset = qBound(0, startOffset, endOffset);
        return whole.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(valueText().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    int selectionCount() const override { return 0; }
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }
    QString valueText() const { return item()->property("valueText").toString(); }
    QObjectList listed() const {
        QObjectList children;
        collectOutermost(*item(), hasElement, children);
        return children;
    }
};

bool fitsRole(QAccessibleInterface& element, const QQuickItem& item) {
    return (dynamic_cast<AttachedActionElement*>(&element) != nullptr) == isOfKind(item);
}

// Tells a reader when a slider's value (or the text of it) changes, as the arrow keys move it.
class ValueWatch final : public QObject {
    Q_OBJECT
public:
    explicit ValueWatch(QQuickItem* slider) : QObject(slider) {}

public Q_SLOTS:
    void valueChanged() {
        auto* slider = static_cast<QQuickItem*>(parent());
        QAccessibleValueChangeEvent changed(slider, slider->property("value"));
        QAccessible::updateAccessibility(&changed);
    }
};

void watchValue(QQuickItem& slider) {
    if (slider.findChild<ValueWatch*>(QString(), Qt::FindDirectChildrenOnly)) return;
    auto* watch = new ValueWatch(&slider);
    const QMetaMethod changed = watch->metaObject()->method(watch->metaObject()->indexOfSlot("valueChanged()"));
    for (const char* property : {"value", "valueText"}) {
        const int index = slider.metaObject()->indexOfProperty(property);
        if (index >= 0 && slider.metaObject()->property(index).hasNotifySignal()) {
            QObject::connect(&slider, slider.metaObject()->property(index).notifySignal(), watch, changed);
        }
    }
}

}  // namespace

QAccessibleInterface* attachedActionElement(QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    QObject* attached = item ? attachment(*item) : nullptr;
    if (!attached) return nullptr;
    watchElementKind(*item, *attached, {"role"}, &fitsRole);
    if (!isOfKind(*item)) return nullptr;
    if (givenRole(*item) == QAccessible::Slider) watchValue(*item);
    return new AttachedActionElement(item);
}

}  // namespace vantorel::app

#include "attached_action_element.moc"
