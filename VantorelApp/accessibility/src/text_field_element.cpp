#include "vantorel/app_accessibility/text_field_element.hpp"

#include <QtGui/QAccessibleObject>
#include <QtGui/QWindow>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include "vantorel/app_accessibility/item_elements.hpp"

namespace vantorel::app {
namespace {

// QQuickTextInput::EchoMode's Normal.
constexpr int kNormalEcho = 0;

enum class FieldKind { none, plain, secret };

bool hidesText(const QQuickItem& field) {
    const QVariant echo = field.property("echoMode");
    return echo.isValid() && echo.toInt() != kNormalEcho;
}

// A text input is a field; a text edit is one unless it is read-only (a selectable text).
FieldKind fieldKind(const QQuickItem& item) {
    if (item.inherits("QQuickTextInput")) return hidesText(item) ? FieldKind::secret : FieldKind::plain;
    if (item.inherits("QQuickTextEdit") && !item.property("readOnly").toBool()) return FieldKind::plain;
    return FieldKind::none;
}

// What stands for each character, as the field draws it.
QChar maskOf(const QQuickItem& field) {
    const QString drawn = field.property("passwordCharacter").toString();
    return drawn.isEmpty() ? QChar(0x2022) : drawn.front();
}

class TextFieldElement final : public QAccessibleObject,
                               public QAccessibleTextInterface,
                               public QAccessibleEditableTextInterface,
                               public QAccessibleActionInterface {
public:
    TextFieldElement(QQuickItem* field, FieldKind kind) : QAccessibleObject(field), kind_(kind) {}

    [[nodiscard]] FieldKind kind() const { return kind_; }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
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
            case QAccessible::Name: {
                if (secret()) return field()->property("secretFieldName").toString();
                const QVariant name = attachedValue(*field(), "name");
                return name.isValid() ? name.toString() : field()->property("placeholderText").toString();
            }
            case QAccessible::Description: {
                const QString description = attachedValue(*field(), "description").toString();
                return description.isEmpty() && secret() ? field()->property("placeholderText").toString()
                                                         : description;
            }
            case QAccessible::Value:
                return text(0, characterCount());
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
        state.focusable = !state.disabled && field()->activeFocusOnTab();
        state.focused = field()->hasActiveFocus();
        state.editable = !readOnly();
        state.readOnly = !state.editable;
        state.multiLine = field()->inherits("QQuickTextEdit");
        state.passwordEdit = secret();
        state.selectableText = !secret();
        return state;
    }
    QRect rect() const override { return screenRect(*field()); }

    // The text; for a field that hides it, one mask character per character typed.
    QString text(int startOffset, int endOffset) const override {
        const int count = characterCount();
        if (endOffset < 0 || endOffset > count) endOffset = count;
        startOffset = qBound(0, startOffset, endOffset);
        if (secret()) return QString(endOffset - startOffset, maskOf(*field()));
        QString part;
        QMetaObject::invokeMethod(field(), "getText", Q_RETURN_ARG(QString, part), Q_ARG(int, startOffset),
                                  Q_ARG(int, endOffset));
        return part;
    }
    int characterCount() const override { return field()->property("length").toInt(); }
    int cursorPosition() const override { return field()->property("cursorPosition").toInt(); }
    void setCursorPosition(int position) override {
        field()->setProperty("cursorPosition", qBound(0, position, characterCount()));
    }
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
    QRect characterRect(int offset) const override {
        QRectF at;
        if (!QMetaObject::invokeMethod(field(), "positionToRectangle", Q_RETURN_ARG(QRectF, at), Q_ARG(int, offset)))
            return {};
        const QWindow* shownIn = window();
        const QRectF scene = field()->mapRectToScene(at);
        return shownIn ? QRect(shownIn->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize()) : QRect();
    }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

    // Edits as typing would: nothing while the field is off or read-only. The field's own signal
    // of an edit follows, so the view takes the text up as it takes up what is typed.
    void deleteText(int startOffset, int endOffset) override {
        if (!mayEdit()) return;
        QMetaObject::invokeMethod(field(), "remove", Q_ARG(int, clamped(startOffset)), Q_ARG(int, clamped(endOffset)));
    }
    void insertText(int offset, const QString& text) override {
        if (!mayEdit()) return;
        QMetaObject::invokeMethod(field(), "insert", Q_ARG(int, clamped(offset)), Q_ARG(QString, text));
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        deleteText(startOffset, endOffset);
        insertText(qMin(clamped(startOffset), clamped(endOffset)), text);
    }

    QStringList actionNames() const override { return {setFocusAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        if (name == setFocusAction() && field()->isEnabled()) field()->forceActiveFocus(Qt::OtherFocusReason);
    }

private:
    QQuickItem* field() const { return static_cast<QQuickItem*>(object()); }
    bool secret() const { return kind_ == FieldKind::secret; }
    bool readOnly() const { return field()->property("readOnly").toBool(); }
    bool mayEdit() const { return field()->isEnabled() && !readOnly(); }
    int clamped(int offset) const { return qBound(0, offset, characterCount()); }
    int selectionStart() const { return field()->property("selectionStart").toInt(); }
    int selectionEnd() const { return field()->property("selectionEnd").toInt(); }

    FieldKind kind_;
};

// The field's kind follows its echo mode and whether it is read-only.
bool fitsFieldKind(QAccessibleInterface& element, const QQuickItem& field) {
    const auto* made = dynamic_cast<TextFieldElement*>(&element);
    return (made ? made->kind() : FieldKind::none) == fieldKind(field);
}

}  // namespace

QAccessibleInterface* textFieldElement(QObject* object) {
    auto* field = qobject_cast<QQuickItem*>(object);
    if (!field || !(field->inherits("QQuickTextInput") || field->inherits("QQuickTextEdit"))) return nullptr;
    watchElementKind(*field, *field, {"echoMode", "readOnly"}, &fitsFieldKind);
    const FieldKind kind = fieldKind(*field);
    return kind == FieldKind::none ? nullptr : new TextFieldElement(field, kind);
}

}  // namespace vantorel::app
