#include "vantorel/app/secret_field_element.hpp"

#include <QtCore/QMetaMethod>
#include <QtGui/QAccessibleObject>
#include <QtGui/QWindow>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

namespace vantorel::app {
namespace {

// QQuickTextInput::EchoMode's Normal.
constexpr int kNormalEcho = 0;

// What stands for each character, as the field draws it.
QChar maskOf(const QQuickItem& field) {
    const QString drawn = field.property("passwordCharacter").toString();
    return drawn.isEmpty() ? QChar(0x2022) : drawn.front();
}

class SecretFieldElement final : public QAccessibleObject,
                                 public QAccessibleTextInterface,
                                 public QAccessibleActionInterface {
public:
    explicit SecretFieldElement(QQuickItem* field) : QAccessibleObject(field) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QWindow* window() const override { return field()->window(); }

    QAccessibleInterface* parent() const override { return listingElement(*field()); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
            case QAccessible::Name:
                return field()->property("secretFieldName").toString();
            case QAccessible::Description: {
                const QString description = attachedDescription();
                return description.isEmpty() ? field()->property("placeholderText").toString() : description;
            }
            case QAccessible::Value:
                return masked(0, characterCount());
            default:
                return {};
        }
    }
    QAccessible::Role role() const override { return QAccessible::EditableText; }
    QAccessible::State state() const override {
        QAccessible::State state;
        const QWindow* shownIn = window();
        state.invisible =
            !shownIn || !shownIn->isVisible() || !field()->isVisible() || qFuzzyIsNull(field()->opacity());
        state.disabled = !field()->isEnabled();
        state.focusable = field()->activeFocusOnTab();
        state.focused = field()->hasActiveFocus();
        state.editable = !field()->property("readOnly").toBool();
        state.readOnly = !state.editable;
        state.passwordEdit = true;
        return state;
    }
    QRect rect() const override { return screenRect(*field()); }

    // The text: one mask character per character typed.
    QString text(int startOffset, int endOffset) const override { return masked(startOffset, endOffset); }
    int characterCount() const override { return field()->property("length").toInt(); }
    int cursorPosition() const override { return field()->property("cursorPosition").toInt(); }
    void setCursorPosition(int position) override { field()->setProperty("cursorPosition", position); }
    int selectionCount() const override { return selectionStart() < selectionEnd() ? 1 : 0; }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        const bool has = selectionIndex == 0 && selectionCount() == 1;
        *startOffset = has ? selectionStart() : 0;
        *endOffset = has ? selectionEnd() : 0;
    }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { QMetaObject::invokeMethod(field(), "deselect"); }
    void setSelection(int, int startOffset, int endOffset) override {
        QMetaObject::invokeMethod(field(), "select", Q_ARG(int, startOffset), Q_ARG(int, endOffset));
    }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

    QStringList actionNames() const override { return {setFocusAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        if (name == setFocusAction()) field()->forceActiveFocus();
    }

private:
    QQuickItem* field() const { return static_cast<QQuickItem*>(object()); }
    int selectionStart() const { return field()->property("selectionStart").toInt(); }
    int selectionEnd() const { return field()->property("selectionEnd").toInt(); }

    // The description the view gave the field through its Accessible attachment.
    QString attachedDescription() const {
        for (const QObject* attached : field()->children()) {
            if (!attached->inherits("QQuickAccessibleAttached")) continue;
            if (const QString text = attached->property("description").toString(); !text.isEmpty()) return text;
        }
        return {};
    }

    QString masked(int startOffset, int endOffset) const {
        const int count = characterCount();
        if (endOffset < 0 || endOffset > count) endOffset = count;
        startOffset = qBound(0, startOffset, endOffset);
        return QString(endOffset - startOffset, maskOf(*field()));
    }
};

bool hidesText(const QQuickItem& field) {
    const QVariant echo = field.property("echoMode");
    return echo.isValid() && echo.toInt() != kNormalEcho;
}

// A field's element is made as the field is made, before the view sets its echo mode; once the
// mode changes, the element no longer of its kind is dropped, and the next look-up makes the
// right one.
class EchoModeWatch final : public QObject {
    Q_OBJECT
public:
    explicit EchoModeWatch(QQuickItem* field) : QObject(field) {}

public Q_SLOTS:
    void renew() {
        auto* field = static_cast<QQuickItem*>(parent());
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(field);
        if (element && (dynamic_cast<SecretFieldElement*>(element) != nullptr) != hidesText(*field)) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
        }
    }
};

void watchEchoMode(QQuickItem* field) {
    if (field->findChild<EchoModeWatch*>(QString(), Qt::FindDirectChildrenOnly)) return;
    const QMetaObject* type = field->metaObject();
    const int changed = type->indexOfProperty("echoMode");
    if (changed < 0 || !type->property(changed).hasNotifySignal()) return;
    auto* watch = new EchoModeWatch(field);
    const QMetaMethod renew =
        EchoModeWatch::staticMetaObject.method(EchoModeWatch::staticMetaObject.indexOfSlot("renew()"));
    QObject::connect(field, type->property(changed).notifySignal(), watch, renew);
}

}  // namespace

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

QAccessibleInterface* secretFieldElement(QObject* object) {
    auto* field = qobject_cast<QQuickItem*>(object);
    if (!field || !field->inherits("QQuickTextInput")) return nullptr;
    watchEchoMode(field);
    return hidesText(*field) ? new SecretFieldElement(field) : nullptr;
}

}  // namespace vantorel::app

#include "secret_field_element.moc"
