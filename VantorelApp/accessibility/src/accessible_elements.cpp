#include "vantorel/app_accessibility/accessible_elements.hpp"

#include "vantorel/app_accessibility/attached_action_element.hpp"
#include "vantorel/app_accessibility/item_elements.hpp"
#include "vantorel/app_accessibility/text_field_element.hpp"

#include <QtCore/QMetaMethod>
#include <QtCore/QPointer>
#include <QtGui/QAccessibleObject>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>

#include <string_view>

namespace vantorel::app {
namespace {

constexpr const char* kHiddenFromReader = "hiddenFromReader";

QPointer<QSystemTrayIcon>& exposedIcon() {
    static QPointer<QSystemTrayIcon> icon;
    return icon;
}

// A visible icon has no place on the screen until a tray holds it.
bool isShowing(const QSystemTrayIcon& icon) {
    return icon.isVisible() && !icon.geometry().isEmpty();
}

// What the application element lists after Qt's windows: the tray icon while it shows, then
// the popups on the screen.
QObjectList trayAndPopups() {
    QObjectList objects;
    if (QSystemTrayIcon* icon = exposedIcon(); icon && isShowing(*icon)) objects.append(icon);
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->type() != Qt::Popup || !window->isVisible()) continue;
        if (QAccessibleInterface* root = window->accessibleRoot(); root && root->object()) {
            objects.append(root->object());
        }
    }
    return objects;
}

class ApplicationElement final : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(trayAndPopups().size()); }

    QAccessibleInterface* child(int index) const override {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows) return QAccessibleApplication::child(index);
        return listedElement(trayAndPopups(), index - windows);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (const int window = QAccessibleApplication::indexOfChild(child); window >= 0) return window;
        const int at = indexAmongListed(trayAndPopups(), child);
        return at >= 0 ? QAccessibleApplication::childCount() + at : -1;
    }
};

class TrayIconElement final : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit TrayIconElement(QSystemTrayIcon* icon) : QAccessibleObject(icon) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QWindow* window() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
            case QAccessible::Name:
                return QStringLiteral("Vantorel");
            case QAccessible::Description:
                return icon()->toolTip();
            default:
                return {};
        }
    }
    QAccessible::Role role() const override { return QAccessible::PushButton; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !isShowing(*icon());
        state.hasPopup = icon()->contextMenu() != nullptr;
        return state;
    }
    QRect rect() const override { return icon()->geometry(); }

    QStringList actionNames() const override {
        QStringList names{pressAction()};
        if (icon()->contextMenu()) names.append(showMenuAction());
        return names;
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            Q_EMIT icon()->activated(QSystemTrayIcon::Trigger);
        } else if (QMenu* menu = icon()->contextMenu(); menu && name == showMenuAction()) {
            const QRect at = icon()->geometry();
            menu->popup(at.isEmpty() ? QCursor::pos() : at.bottomLeft());
        }
    }

private:
    QSystemTrayIcon* icon() const { return static_cast<QSystemTrayIcon*>(object()); }
};

// A part of a window that a front panel can cover, marked in QML by its `hiddenFromReader`
// property (and an accessible role, so that Qt lists it): a pane that lists what Qt would list
// below it, each descendant that has an element of its own, and while the property holds, one
// that is hidden and holds nothing.
class CoverableElement final : public QAccessibleObject {
public:
    explicit CoverableElement(QQuickItem* part) : QAccessibleObject(part) {}

    QWindow* window() const override { return part()->window(); }
    QAccessibleInterface* parent() const override {
        const QQuickItem* root = part()->window() ? part()->window()->contentItem() : nullptr;
        for (QQuickItem* up = part()->parentItem(); up; up = up->parentItem()) {
            if (up == root) return QAccessible::queryAccessibleInterface(part()->window());
            if (QAccessibleInterface* element = QAccessible::queryAccessibleInterface(up)) return element;
        }
        return nullptr;
    }
    int childCount() const override { return int(listed().size()); }
    QAccessibleInterface* child(int index) const override { return listedElement(listed(), index); }
    int indexOfChild(const QAccessibleInterface* child) const override { return indexAmongListed(listed(), child); }

    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Pane; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = covered() || !part()->isVisible() || !window() || !window()->isVisible();
        return state;
    }
    QRect rect() const override { return screenRect(*part()); }

private:
    QQuickItem* part() const { return static_cast<QQuickItem*>(object()); }
    bool covered() const { return part()->property(kHiddenFromReader).toBool(); }

    QObjectList listed() const {
        QObjectList children;
        if (!covered()) collect(*part(), children);
        return children;
    }
    static void collect(QQuickItem& under, QObjectList& children) {
        for (QQuickItem* child : under.childItems()) {
            if (QAccessible::queryAccessibleInterface(child)) {
                children.append(child);
            } else {
                collect(*child, children);
            }
        }
    }
};

// Tells a reader when a front panel covers the part it belongs to, or uncovers it.
class CoverWatch final : public QObject {
    Q_OBJECT
public:
    explicit CoverWatch(QQuickItem* part) : QObject(part) {}

public Q_SLOTS:
    void coverChanged() {
        auto* part = static_cast<QQuickItem*>(parent());
        QAccessibleEvent shown(
            part, part->property(kHiddenFromReader).toBool() ? QAccessible::ObjectHide : QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
};

QAccessibleInterface* coverableElement(QObject* object) {
    auto* part = qobject_cast<QQuickItem*>(object);
    const int index = part ? part->metaObject()->indexOfProperty(kHiddenFromReader) : -1;
    if (index < 0) return nullptr;
    if (const QMetaMethod changed = part->metaObject()->property(index).notifySignal(); changed.isValid()) {
        auto* watch = new CoverWatch(part);
        QObject::connect(part, changed, watch,
                         watch->metaObject()->method(watch->metaObject()->indexOfSlot("coverChanged()")));
    }
    return new CoverableElement(part);
}

// Clicks `control` as a pointer would: a button that can be checked turns over first, and a combo
// box opens its list (or closes it). Nothing for a control that is off or hidden.
void click(QQuickItem& control) {
    if (!control.isEnabled() || !control.isVisible()) return;
    if (control.inherits("QQuickComboBox")) {
        if (auto* list = control.property("popup").value<QObject*>()) {
            QMetaObject::invokeMethod(list, list->property("visible").toBool() ? "close" : "open");
        }
        return;
    }
    if (control.property("checkable").toBool()) {
        QMetaObject::invokeMethod(&control, "toggle");
        QMetaObject::invokeMethod(&control, "toggled");
    }
    QMetaObject::invokeMethod(&control, "clicked");
}

// The role of a control (a button of any kind, a menu or list row, a combo box) by the nearest of
// its types that names one; none for anything else, which keeps Qt's own element. A tool or round
// button is a button; a row that can be checked is a check box or a radio button.
QAccessible::Role roleOfKind(const QObject& control) {
    static const std::pair<std::string_view, QAccessible::Role> kinds[] = {
        {"QQuickTabButton", QAccessible::PageTab},         {"QQuickSwitch", QAccessible::CheckBox},
        {"QQuickCheckBox", QAccessible::CheckBox},         {"QQuickSwitchDelegate", QAccessible::CheckBox},
        {"QQuickCheckDelegate", QAccessible::CheckBox},    {"QQuickRadioButton", QAccessible::RadioButton},
        {"QQuickRadioDelegate", QAccessible::RadioButton}, {"QQuickMenuItem", QAccessible::MenuItem},
        {"QQuickItemDelegate", QAccessible::ListItem},     {"QQuickButton", QAccessible::PushButton},
        {"QQuickAbstractButton", QAccessible::PushButton}, {"QQuickComboBox", QAccessible::ComboBox},
    };
    for (const QMetaObject* type = control.metaObject(); type; type = type->superClass()) {
        for (const auto& [name, role] : kinds) {
            if (name == type->className()) return role;
        }
    }
    return QAccessible::NoRole;
}

bool isControl(const QQuickItem& item) {
    return roleOfKind(item) != QAccessible::NoRole;
}

// The element of a control: a button of any kind, a switch, a check box, a menu or list row, or a
// combo box. Qt's own element in this Qt reads the role its kind has over the one the view gives
// it, so a page tab made from a plain button reads as a push button; it says every control works,
// even one that is off; and for some kinds it lists its press twice. This one keeps the view's
// role (else its kind's), says a control that is off is not enabled (and tells a reader when that
// changes), lists each action once, and its press and toggle click it (a combo box's opens its
// list). Below it are only the controls it holds (a row's own delete button), its texts being its
// name; a combo box without a name the view gives is named by the choice it shows, as Qt names
// it.
class ButtonElement final : public QAccessibleObject, public QAccessibleActionInterface {
public:
    ButtonElement(QQuickItem* button, QAccessible::Role kind) : QAccessibleObject(button), kind_(kind) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QWindow* window() const override { return button()->window(); }
    QAccessibleInterface* parent() const override { return listingElement(*button()); }
    int childCount() const override { return int(held().size()); }
    QAccessibleInterface* child(int index) const override { return listedElement(held(), index); }
    int indexOfChild(const QAccessibleInterface* child) const override { return indexAmongListed(held(), child); }

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
            case QAccessible::Name: {
                const QVariant name = attachedValue(*button(), "name");
                if (name.isValid()) return name.toString();
                const QVariant text = button()->property("text");
                return text.isValid() ? text.toString() : button()->property("displayText").toString();
            }
            case QAccessible::Description:
                return attachedValue(*button(), "description").toString();
            default:
                return {};
        }
    }
    QAccessible::Role role() const override {
        const QVariant given = attachedValue(*button(), "role");
        return given.isValid() ? QAccessible::Role(given.toInt()) : kind_;
    }
    QAccessible::State state() const override {
        const QQuickItem& item = *button();
        QAccessible::State state = placedItemState(item);
        state.focusable = !state.disabled;
        state.checkable = item.property("checkable").toBool();
        state.checked = state.checkable && item.property("checked").toBool();
        state.pressed = item.property("pressed").toBool();
        state.selected = attachedValue(item, "selected").toBool();
        return state;
    }
    QRect rect() const override { return screenRect(*button()); }

    QStringList actionNames() const override {
        QStringList names{pressAction()};
        if (button()->property("checkable").toBool()) names.prepend(toggleAction());
        if (button()->isEnabled()) names.append(setFocusAction());
        return names;
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        if (name == pressAction() || name == toggleAction()) {
            click(*button());
        } else if (name == setFocusAction()) {
            button()->forceActiveFocus(Qt::OtherFocusReason);
        }
    }

private:
    QQuickItem* button() const { return static_cast<QQuickItem*>(object()); }
    QObjectList held() const {
        QObjectList controls;
        // A combo box's list is a popup of its own, not held below it.
        // What a control that holds others (a list row with its own delete button) lists below it.
        if (!button()->inherits("QQuickComboBox")) collectOutermost(*button(), isControl, controls);
        return controls;
    }
    QAccessible::Role kind_;
};

// Tells a reader when a button turns on or off.
class EnabledWatch final : public QObject {
    Q_OBJECT
public:
    explicit EnabledWatch(QQuickItem* button) : QObject(button) {}

public Q_SLOTS:
    void enabledChanged() {
        QAccessible::State changed;
        changed.disabled = true;
        QAccessibleStateChangeEvent event(parent(), changed);
        QAccessible::updateAccessibility(&event);
    }
};

QAccessibleInterface* buttonElement(QObject* object) {
    auto* button = qobject_cast<QQuickItem*>(object);
    const QAccessible::Role kind = button ? roleOfKind(*button) : QAccessible::NoRole;
    if (kind == QAccessible::NoRole) return nullptr;
    if (!button->findChild<EnabledWatch*>(QString(), Qt::FindDirectChildrenOnly)) {
        QObject::connect(button, &QQuickItem::enabledChanged, new EnabledWatch(button), &EnabledWatch::enabledChanged);
    }
    return new ButtonElement(button, kind);
}

QAccessibleInterface* elementFor(const QString& className, QObject* object) {
    if (className == QLatin1String("QApplication") && object == qApp) return new ApplicationElement;
    if (className == QLatin1String("QSystemTrayIcon"))
        return new TrayIconElement(static_cast<QSystemTrayIcon*>(object));
    if (QAccessibleInterface* field = textFieldElement(object)) return field;
    if (QAccessibleInterface* coverable = coverableElement(object)) return coverable;
    if (QAccessibleInterface* acted = attachedActionElement(object)) return acted;
    return buttonElement(object);
}

}  // namespace

void installAccessibleElements() {
    QAccessible::installFactory(elementFor);
}

void exposeTrayIcon(QSystemTrayIcon* icon) {
    exposedIcon() = icon;
    // An action run through the accessibility bus triggers the row without the click that
    // would have closed the menu.
    if (QMenu* menu = icon ? icon->contextMenu() : nullptr) {
        QObject::connect(menu, &QMenu::triggered, menu, &QMenu::close, Qt::UniqueConnection);
    }
}

}  // namespace vantorel::app

#include "accessible_elements.moc"
