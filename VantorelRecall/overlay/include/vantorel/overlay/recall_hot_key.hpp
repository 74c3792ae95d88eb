// The global hot key that opens the recall overlay, as a plain value: its modifier set, the rules
// that turn one key press into a hot key or a refusal, its display text and its stored bytes.
// The stored form keeps the portable key codes and modifier bits; on this desktop the "command"
// bit is Ctrl, "control" is Super and "option" is Alt, and keys are shown by their Linux names.
// Plain values: safe on any thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/qnamespace.h>

#include <cstdint>
#include <optional>
#include <variant>

namespace vantorel::overlay {

struct RecallHotKeyModifiers {
    static constexpr std::int64_t control = 1;  // Super
    static constexpr std::int64_t option = 2;   // Alt
    static constexpr std::int64_t shift = 4;
    static constexpr std::int64_t command = 8;  // Ctrl

    std::int64_t rawValue = 0;

    // Keeps the four named members of a key event's modifiers; keypad and other flags go.
    static RecallHotKeyModifiers fromEvent(Qt::KeyboardModifiers flags);
    // The held keys' names in display order (Ctrl, Alt, Shift, Super); unknown bits are skipped.
    QStringList names() const;
    bool contains(std::int64_t member) const { return (rawValue & member) == member; }
    bool operator==(const RecallHotKeyModifiers&) const = default;
};

struct RecallHotKeyIssue {
    enum class Kind { commandAlone, needsModifier, unsupportedKey };
    Kind kind;
    QString label;  // commandAlone only: the refused combination as shown

    QString message() const;
    bool operator==(const RecallHotKeyIssue&) const = default;
};

struct RecallHotKey;
using RecallHotKeyCapture = std::variant<RecallHotKey, RecallHotKeyIssue>;

struct RecallHotKey {
    std::uint16_t keyCode = 49;
    RecallHotKeyModifiers modifiers{RecallHotKeyModifiers::command | RecallHotKeyModifiers::shift};
    QString keyLabel = QStringLiteral("Space");

    static RecallHotKey defaultKey() { return {}; }

    QStringList segments() const;
    QString displayString() const;
    std::optional<QString> systemConflictNote() const;
    // The text shown when the display server refuses to hand this key over.
    QString refusedRegistrationText() const;

    static RecallHotKeyCapture capture(std::uint16_t keyCode, const std::optional<QString>& characters,
                                       Qt::KeyboardModifiers flags);
    static std::optional<QString> keyLabelFor(std::uint16_t keyCode, const std::optional<QString>& characters);

    QByteArray encoded() const;
    static std::optional<RecallHotKey> decoded(const QByteArray& bytes);

    bool operator==(const RecallHotKey&) const = default;
};

// What a key event of this desktop means in the stored form: the portable key code and the
// characters the key types without modifiers. Keys off the table have no code and are refused.
struct PortableKey {
    std::uint16_t keyCode;
    std::optional<QString> characters;
};
std::optional<PortableKey> portableKeyFor(int qtKey);
// The X11 key symbol to grab for a portable key code, 0 when there is none.
std::uint32_t keysymForKeyCode(std::uint16_t keyCode);
// The modifier a key event's own key is, or none when it is an ordinary key. A modifier's own
// press and release report the modifier state from before the event on X11, so the held set is
// corrected by the key itself.
Qt::KeyboardModifier modifierOfKey(int qtKey);

}  // namespace vantorel::overlay
