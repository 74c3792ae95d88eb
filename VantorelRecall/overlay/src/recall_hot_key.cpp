#include "vantorel/overlay/recall_hot_key.hpp"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <array>
#include <map>

namespace vantorel::overlay {
namespace {

using M = RecallHotKeyModifiers;

struct ModifierName {
    std::int64_t member;
    const char* name;
};
// Linux order of modifier names: Ctrl, Alt, Shift, Super.
constexpr std::array<ModifierName, 4> modifierNames{
    {{M::command, "Ctrl"}, {M::option, "Alt"}, {M::shift, "Shift"}, {M::control, "Super"}}};

const std::map<std::uint16_t, QString>& namedKeys() {
    static const std::map<std::uint16_t, QString> table{
        {36, QStringLiteral("Return")},     {48, QStringLiteral("Tab")},      {49, QStringLiteral("Space")},
        {51, QStringLiteral("Backspace")},  {53, QStringLiteral("Esc")},      {76, QStringLiteral("Enter")},
        {96, QStringLiteral("F5")},         {97, QStringLiteral("F6")},       {98, QStringLiteral("F7")},
        {99, QStringLiteral("F3")},         {100, QStringLiteral("F8")},      {101, QStringLiteral("F9")},
        {103, QStringLiteral("F11")},       {109, QStringLiteral("F10")},     {111, QStringLiteral("F12")},
        {115, QStringLiteral("Home")},      {116, QStringLiteral("Page Up")}, {117, QStringLiteral("Delete")},
        {118, QStringLiteral("F4")},        {119, QStringLiteral("End")},     {120, QStringLiteral("F2")},
        {121, QStringLiteral("Page Down")}, {122, QStringLiteral("F1")},      {123, QStringLiteral("Left")},
        {124, QStringLiteral("Right")},     {125, QStringLiteral("Down")},    {126, QStringLiteral("Up")}};
    return table;
}

struct KeyEntry {
    std::uint16_t keyCode;
    int qtKey;
    std::uint32_t keysym;
    char character;  // what the key types without modifiers, 0 for a named key
};

// The US layout's keys by portable code. Shifted symbols come back to their key's code.
constexpr KeyEntry keyTable[] = {
    {0, Qt::Key_A, 'a', 'a'},
    {1, Qt::Key_S, 's', 's'},
    {2, Qt::Key_D, 'd', 'd'},
    {3, Qt::Key_F, 'f', 'f'},
    {4, Qt::Key_H, 'h', 'h'},
    {5, Qt::Key_G, 'g', 'g'},
    {6, Qt::Key_Z, 'z', 'z'},
    {7, Qt::Key_X, 'x', 'x'},
    {8, Qt::Key_C, 'c', 'c'},
    {9, Qt::Key_V, 'v', 'v'},
    {11, Qt::Key_B, 'b', 'b'},
    {12, Qt::Key_Q, 'q', 'q'},
    {13, Qt::Key_W, 'w', 'w'},
    {14, Qt::Key_E, 'e', 'e'},
    {15, Qt::Key_R, 'r', 'r'},
    {16, Qt::Key_Y, 'y', 'y'},
    {17, Qt::Key_T, 't', 't'},
    {18, Qt::Key_1, '1', '1'},
    {19, Qt::Key_2, '2', '2'},
    {20, Qt::Key_3, '3', '3'},
    {21, Qt::Key_4, '4', '4'},
    {22, Qt::Key_6, '6', '6'},
    {23, Qt::Key_5, '5', '5'},
    {24, Qt::Key_Equal, '=', '='},
    {25, Qt::Key_9, '9', '9'},
    {26, Qt::Key_7, '7', '7'},
    {27, Qt::Key_Minus, '-', '-'},
    {28, Qt::Key_8, '8', '8'},
    {29, Qt::Key_0, '0', '0'},
    {30, Qt::Key_BracketRight, ']', ']'},
    {31, Qt::Key_O, 'o', 'o'},
    {32, Qt::Key_U, 'u', 'u'},
    {33, Qt::Key_BracketLeft, '[', '['},
    {34, Qt::Key_I, 'i', 'i'},
    {35, Qt::Key_P, 'p', 'p'},
    {37, Qt::Key_L, 'l', 'l'},
    {38, Qt::Key_J, 'j', 'j'},
    {39, Qt::Key_Apostrophe, '\'', '\''},
    {40, Qt::Key_K, 'k', 'k'},
    {41, Qt::Key_Semicolon, ';', ';'},
    {42, Qt::Key_Backslash, '\\', '\\'},
    {43, Qt::Key_Comma, ',', ','},
    {44, Qt::Key_Slash, '/', '/'},
    {45, Qt::Key_N, 'n', 'n'},
    {46, Qt::Key_M, 'm', 'm'},
    {47, Qt::Key_Period, '.', '.'},
    {50, Qt::Key_QuoteLeft, '`', '`'},
    {18, Qt::Key_Exclam, 0, '1'},
    {19, Qt::Key_At, 0, '2'},
    {20, Qt::Key_NumberSign, 0, '3'},
    {21, Qt::Key_Dollar, 0, '4'},
    {23, Qt::Key_Percent, 0, '5'},
    {22, Qt::Key_AsciiCircum, 0, '6'},
    {26, Qt::Key_Ampersand, 0, '7'},
    {28, Qt::Key_Asterisk, 0, '8'},
    {25, Qt::Key_ParenLeft, 0, '9'},
    {29, Qt::Key_ParenRight, 0, '0'},
    {27, Qt::Key_Underscore, 0, '-'},
    {24, Qt::Key_Plus, 0, '='},
    {33, Qt::Key_BraceLeft, 0, '['},
    {30, Qt::Key_BraceRight, 0, ']'},
    {42, Qt::Key_Bar, 0, '\\'},
    {41, Qt::Key_Colon, 0, ';'},
    {39, Qt::Key_QuoteDbl, 0, '\''},
    {43, Qt::Key_Less, 0, ','},
    {47, Qt::Key_Greater, 0, '.'},
    {44, Qt::Key_Question, 0, '/'},
    {50, Qt::Key_AsciiTilde, 0, '`'},
    {36, Qt::Key_Return, 0xff0d, 0},
    {48, Qt::Key_Tab, 0xff09, 0},
    {49, Qt::Key_Space, 0x20, 0},
    {51, Qt::Key_Backspace, 0xff08, 0},
    {53, Qt::Key_Escape, 0xff1b, 0},
    {76, Qt::Key_Enter, 0xff8d, 0},
    {122, Qt::Key_F1, 0xffbe, 0},
    {120, Qt::Key_F2, 0xffbf, 0},
    {99, Qt::Key_F3, 0xffc0, 0},
    {118, Qt::Key_F4, 0xffc1, 0},
    {96, Qt::Key_F5, 0xffc2, 0},
    {97, Qt::Key_F6, 0xffc3, 0},
    {98, Qt::Key_F7, 0xffc4, 0},
    {100, Qt::Key_F8, 0xffc5, 0},
    {101, Qt::Key_F9, 0xffc6, 0},
    {109, Qt::Key_F10, 0xffc7, 0},
    {103, Qt::Key_F11, 0xffc8, 0},
    {111, Qt::Key_F12, 0xffc9, 0},
    {115, Qt::Key_Home, 0xff50, 0},
    {116, Qt::Key_PageUp, 0xff55, 0},
    {117, Qt::Key_Delete, 0xffff, 0},
    {119, Qt::Key_End, 0xff57, 0},
    {121, Qt::Key_PageDown, 0xff56, 0},
    {123, Qt::Key_Left, 0xff51, 0},
    {124, Qt::Key_Right, 0xff53, 0},
    {125, Qt::Key_Down, 0xff54, 0},
    {126, Qt::Key_Up, 0xff52, 0},
};

}  // namespace

RecallHotKeyModifiers RecallHotKeyModifiers::fromEvent(Qt::KeyboardModifiers flags) {
    std::int64_t raw = 0;
    if (flags.testFlag(Qt::MetaModifier)) raw |= control;
    if (flags.testFlag(Qt::AltModifier)) raw |= option;
    if (flags.testFlag(Qt::ShiftModifier)) raw |= shift;
    if (flags.testFlag(Qt::ControlModifier)) raw |= command;
    return {raw};
}

QStringList RecallHotKeyModifiers::names() const {
    QStringList result;
    for (const auto& entry : modifierNames) {
        if (contains(entry.member)) result << QString::fromLatin1(entry.name);
    }
    return result;
}

QString RecallHotKeyIssue::message() const {
    switch (kind) {
        case Kind::commandAlone:
            return label + QStringLiteral(" already belongs to other apps. Add Shift, Alt or Super to make it yours.");
        case Kind::needsModifier:
            return QStringLiteral("Hold Ctrl, Alt or Super too — otherwise this would fire while you type.");
        case Kind::unsupportedKey:
            break;
    }
    return QStringLiteral("That key can't anchor a shortcut. Try another one.");
}

QStringList RecallHotKey::segments() const {
    return modifiers.names() << keyLabel;
}

QString RecallHotKey::displayString() const {
    return segments().join(QLatin1Char('+'));
}

std::optional<QString> RecallHotKey::systemConflictNote() const {
    if (keyCode != 49) return std::nullopt;
    if (modifiers.rawValue == M::control) {
        return QStringLiteral("The desktop gives Super+Space to input sources, so it may never reach Vantorel.");
    }
    if (modifiers.rawValue == M::command) {
        return QStringLiteral("The desktop gives Ctrl+Space to input methods, so it may never reach Vantorel.");
    }
    return std::nullopt;
}

QString RecallHotKey::refusedRegistrationText() const {
    return QStringLiteral("X11 wouldn't hand over ") + displayString() + QStringLiteral(". Try another combination.");
}

std::optional<QString> RecallHotKey::keyLabelFor(std::uint16_t keyCode, const std::optional<QString>& characters) {
    if (const auto named = namedKeys().find(keyCode); named != namedKeys().end()) return named->second;
    if (!characters || characters->isEmpty()) return std::nullopt;
    const auto scalars = characters->toUcs4();
    if (scalars.isEmpty()) return std::nullopt;
    const char32_t first = scalars.front();
    const auto category = QChar::category(first);
    if (category == QChar::Other_Control || category == QChar::Other_NotAssigned ||
        category == QChar::Other_Surrogate || QChar::isSpace(first) || category == QChar::Separator_Line ||
        category == QChar::Separator_Paragraph) {
        return std::nullopt;
    }
    return QString::fromUcs4(&first, 1).toUpper();
}

RecallHotKeyCapture RecallHotKey::capture(std::uint16_t keyCode, const std::optional<QString>& characters,
                                          Qt::KeyboardModifiers flags) {
    const auto modifiers = RecallHotKeyModifiers::fromEvent(flags);
    const auto label = keyLabelFor(keyCode, characters);
    if (!label) return RecallHotKeyIssue{RecallHotKeyIssue::Kind::unsupportedKey, {}};
    if ((modifiers.rawValue & ~M::shift) == 0) return RecallHotKeyIssue{RecallHotKeyIssue::Kind::needsModifier, {}};
    if (modifiers.rawValue == M::command && label->toUcs4().size() == 1) {
        const char32_t only = label->toUcs4().front();
        if (QChar::isLetter(only) || QChar::isNumber(only)) {
            return RecallHotKeyIssue{RecallHotKeyIssue::Kind::commandAlone, QStringLiteral("Ctrl+") + *label};
        }
    }
    return RecallHotKey{keyCode, modifiers, *label};
}

QByteArray RecallHotKey::encoded() const {
    const QJsonObject object{{QStringLiteral("keyCode"), keyCode},
                             {QStringLiteral("modifiers"), static_cast<qint64>(modifiers.rawValue)},
                             {QStringLiteral("keyLabel"), keyLabel}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<RecallHotKey> RecallHotKey::decoded(const QByteArray& bytes) {
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const auto object = document.object();
    const auto code = object.value(QStringLiteral("keyCode"));
    const auto modifiers = object.value(QStringLiteral("modifiers"));
    const auto label = object.value(QStringLiteral("keyLabel"));
    if (!code.isDouble() || !modifiers.isDouble() || !label.isString()) return std::nullopt;
    const double codeValue = code.toDouble();
    if (codeValue < 0 || codeValue > 65535 || codeValue != static_cast<double>(static_cast<int>(codeValue))) {
        return std::nullopt;
    }
    const double modifierValue = modifiers.toDouble();
    if (modifierValue != static_cast<double>(static_cast<std::int64_t>(modifierValue))) return std::nullopt;
    return RecallHotKey{
        static_cast<std::uint16_t>(codeValue), {static_cast<std::int64_t>(modifierValue)}, label.toString()};
}

std::optional<PortableKey> portableKeyFor(int qtKey) {
    for (const auto& entry : keyTable) {
        if (entry.qtKey != qtKey) continue;
        if (entry.character == 0) return PortableKey{entry.keyCode, std::nullopt};
        return PortableKey{entry.keyCode, QString(QLatin1Char(entry.character))};
    }
    return std::nullopt;
}

Qt::KeyboardModifier modifierOfKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Shift:
            return Qt::ShiftModifier;
        case Qt::Key_Control:
            return Qt::ControlModifier;
        case Qt::Key_Alt:
            return Qt::AltModifier;
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            return Qt::MetaModifier;
        default:
            return Qt::NoModifier;
    }
}

std::uint32_t keysymForKeyCode(std::uint16_t keyCode) {
    for (const auto& entry : keyTable) {
        if (entry.keyCode == keyCode && entry.keysym != 0) return entry.keysym;
    }
    return 0;
}

}  // namespace vantorel::overlay
