#include "vantorel/app/accessible_elements.hpp"

#include "vantorel/app/secret_field_element.hpp"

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
        const QObjectList more = trayAndPopups();
        index -= windows;
        return index < more.size() ? QAccessible::queryAccessibleInterface(more.at(index)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (const int window = QAccessibleApplication::indexOfChild(child); window >= 0) return window;
        const int at = child ? int(trayAndPopups().indexOf(child->object())) : -1;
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
    QAccessibleInterface* child(int index) const override {
        const QObjectList children = listed();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index))
                                                     : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child ? int(listed().indexOf(child->object())) : -1;
    }

    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Pane; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = covered() || !part()->isVisible() || !window() || !window()->isVisible();
        return state;
    }
    QRect rect() const override {
        const QWindow* shownIn = window();
        if (!shownIn) return {};
        const QRectF scene = part()->mapRectToScene(QRectF(0, 0, part()->width(), part()->height()));
        return {shownIn->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize()};
    }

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

// Clicks the control it belongs to when the control's element is pressed or toggled, as a click
// would: a button that can be checked turns over first, and a combo box opens its list (or
// closes it).
class ButtonActions final : public QObject {
    Q_OBJECT
public:
    explicit ButtonActions(QQuickItem* button) : QObject(button) {}

public Q_SLOTS:
    void click() {
        auto* button = static_cast<QQuickItem*>(parent());
        if (!button->isEnabled() || !button->isVisible()) return;
        if (button->inherits("QQuickComboBox")) {
            if (auto* list = button->property("popup").value<QObject*>()) {
                QMetaObject::invokeMethod(list, list->property("visible").toBool() ? "close" : "open");
            }
            return;
        }
        if (button->property("checkable").toBool()) {
            QMetaObject::invokeMethod(button, "toggle");
            QMetaObject::invokeMethod(button, "toggled");
        }
        QMetaObject::invokeMethod(button, "clicked");
    }
};

// Qt Quick makes the button's element itself; this only ties the element's press (and toggle)
// to a click. A button can hold more than one accessibility attachment, the one its element
// reads among them, and its element can be made before the last of them exists: each look-up
// ties every attachment the button has by then, once.
void letActionsClick(QQuickItem* button) {
    ButtonActions* actions = button->findChild<ButtonActions*>(QString(), Qt::FindDirectChildrenOnly);
    const QMetaMethod click =
        ButtonActions::staticMetaObject.method(ButtonActions::staticMetaObject.indexOfSlot("click()"));
    // A connected action is also listed as one the element offers.
    const bool checkable = button->property("checkable").toBool();
    for (QObject* attached : button->children()) {
        if (!attached->inherits("QQuickAccessibleAttached")) continue;
        if (!actions) actions = new ButtonActions(button);
        const QMetaObject* emitter = attached->metaObject();
        for (const char* signal : {"pressAction()", "toggleAction()"}) {
            const int index = emitter->indexOfSignal(signal);
            if (index < 0 || (!checkable && std::string_view(signal) == "toggleAction()")) continue;
            QObject::connect(attached, emitter->method(index), actions, click, Qt::UniqueConnection);
        }
    }
}

QAccessibleInterface* elementFor(const QString& className, QObject* object) {
    if (className == QLatin1String("QApplication") && object == qApp) return new ApplicationElement;
    if (className == QLatin1String("QSystemTrayIcon"))
        return new TrayIconElement(static_cast<QSystemTrayIcon*>(object));
    if (QAccessibleInterface* secret = secretFieldElement(object)) return secret;
    if (QAccessibleInterface* coverable = coverableElement(object)) return coverable;
    if (object && (object->inherits("QQuickAbstractButton") || object->inherits("QQuickComboBox"))) {
        letActionsClick(static_cast<QQuickItem*>(object));
    }
    return nullptr;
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
