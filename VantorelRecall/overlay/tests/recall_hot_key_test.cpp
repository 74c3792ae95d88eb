#include "vantorel/overlay/recall_hot_key.hpp"

#include <gtest/gtest.h>

namespace vantorel::overlay {
namespace {

using Kind = RecallHotKeyIssue::Kind;
constexpr auto ctrl = Qt::ControlModifier;
constexpr auto shift = Qt::ShiftModifier;
constexpr auto alt = Qt::AltModifier;
constexpr auto super = Qt::MetaModifier;

TEST(RecallHotKey, DefaultIsCtrlShiftSpaceAndStoresItsPortableForm) {
    const auto key = RecallHotKey::defaultKey();
    EXPECT_EQ(key.segments(), (QStringList{"Ctrl", "Shift", "Space"}));
    EXPECT_EQ(key.displayString(), "Ctrl+Shift+Space");
    EXPECT_EQ(key.modifiers.rawValue, 12);
    const auto bytes = key.encoded();
    EXPECT_EQ(bytes, QByteArray(R"({"keyCode":49,"keyLabel":"Space","modifiers":12})"));
    EXPECT_EQ(RecallHotKey::decoded(bytes), key);
}

TEST(RecallHotKey, SegmentsListModifiersInLinuxOrderAndSkipUnknownBits) {
    const RecallHotKey all{40, {15}, "K"};
    EXPECT_EQ(all.displayString(), "Ctrl+Alt+Shift+Super+K");
    const RecallHotKey extraBit{49, {28}, "Space"};
    EXPECT_EQ(extraBit.displayString(), "Ctrl+Shift+Space");
    EXPECT_FALSE(extraBit == RecallHotKey::defaultKey());
}

TEST(RecallHotKey, CaptureTable) {
    struct Case {
        std::uint16_t keyCode;
        std::optional<QString> characters;
        Qt::KeyboardModifiers flags;
        std::variant<RecallHotKey, RecallHotKeyIssue> expected;
    };
    const Case cases[] = {
        {0, "a", {}, RecallHotKeyIssue{Kind::needsModifier, {}}},
        {0, "a", shift, RecallHotKeyIssue{Kind::needsModifier, {}}},
        {0, "a", ctrl, RecallHotKeyIssue{Kind::commandAlone, "Ctrl+A"}},
        {18, "1", ctrl, RecallHotKeyIssue{Kind::commandAlone, "Ctrl+1"}},
        {0, "a", ctrl | shift, RecallHotKey{0, {12}, "A"}},
        {0, "a", alt, RecallHotKey{0, {2}, "A"}},
        {43, ",", ctrl, RecallHotKey{43, {8}, ","}},
        {36, std::nullopt, ctrl, RecallHotKey{36, {8}, "Return"}},
        {123, std::nullopt, ctrl, RecallHotKey{123, {8}, "Left"}},
        {96, std::nullopt, {}, RecallHotKeyIssue{Kind::needsModifier, {}}},
        {53, std::nullopt, shift, RecallHotKeyIssue{Kind::needsModifier, {}}},
        {53, std::nullopt, super, RecallHotKey{53, {1}, "Esc"}},
        {200, "", ctrl | alt | super, RecallHotKeyIssue{Kind::unsupportedKey, {}}},
        {200, QString(QChar(0x07)), ctrl | alt | super, RecallHotKeyIssue{Kind::unsupportedKey, {}}},
        {200, " ", ctrl | alt, RecallHotKeyIssue{Kind::unsupportedKey, {}}},
        {200, QString::fromUtf8("é"), ctrl | alt, RecallHotKey{200, {10}, QString::fromUtf8("É")}},
        {200, QString::fromUtf8("ß"), ctrl | alt, RecallHotKey{200, {10}, "SS"}},
        {40, "k", super | alt | Qt::KeypadModifier | Qt::GroupSwitchModifier, RecallHotKey{40, {3}, "K"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecallHotKey::capture(c.keyCode, c.characters, c.flags), c.expected)
            << c.keyCode << " " << c.characters.value_or("<none>").toStdString();
    }
}

TEST(RecallHotKey, IssueMessagesAndRefusedRegistrationText) {
    EXPECT_EQ((RecallHotKeyIssue{Kind::commandAlone, "Ctrl+A"}.message()),
              "Ctrl+A already belongs to other apps. Add Shift, Alt or Super to make it yours.");
    EXPECT_EQ((RecallHotKeyIssue{Kind::needsModifier, {}}.message()),
              QString::fromUtf8("Hold Ctrl, Alt or Super too — otherwise this would fire while you type."));
    EXPECT_EQ((RecallHotKeyIssue{Kind::unsupportedKey, {}}.message()),
              "That key can't anchor a shortcut. Try another one.");
    EXPECT_EQ((RecallHotKey{40, {11}, "K"}.refusedRegistrationText()),
              "X11 wouldn't hand over Ctrl+Alt+Super+K. Try another combination.");
}

TEST(RecallHotKey, SystemConflictNoteOnlyForCtrlSpaceAndSuperSpace) {
    EXPECT_TRUE((RecallHotKey{49, {8}, "Space"}.systemConflictNote()));
    EXPECT_TRUE((RecallHotKey{49, {1}, "Space"}.systemConflictNote()));
    EXPECT_FALSE((RecallHotKey{49, {12}, "Space"}.systemConflictNote()));
    EXPECT_FALSE((RecallHotKey{49, {9}, "Space"}.systemConflictNote()));
}

TEST(RecallHotKey, DecodingNeedsAllThreeKeysWithTheirTypes) {
    EXPECT_EQ(RecallHotKey::decoded(R"({"modifiers":28,"keyLabel":"Space","keyCode":49,"other":true})"),
              (RecallHotKey{49, {28}, "Space"}));
    for (const QByteArray& bad : {QByteArray(R"({"keyCode":49,"modifiers":12})"),
                                  QByteArray(R"({"keyCode":70000,"modifiers":12,"keyLabel":"Space"})"),
                                  QByteArray(R"({"keyCode":"49","modifiers":12,"keyLabel":"Space"})"),
                                  QByteArray(R"({"keyCode":4.5,"modifiers":12,"keyLabel":"Space"})"), QByteArray("[]"),
                                  QByteArray("not json")}) {
        EXPECT_FALSE(RecallHotKey::decoded(bad)) << bad.toStdString();
    }
}

TEST(RecallHotKey, DesktopKeysMapToPortableCodesAndBackToKeysyms) {
    EXPECT_EQ(portableKeyFor(Qt::Key_K)->keyCode, 40);
    EXPECT_EQ(portableKeyFor(Qt::Key_K)->characters, "k");
    EXPECT_EQ(portableKeyFor(Qt::Key_Exclam)->keyCode, 18);
    EXPECT_EQ(portableKeyFor(Qt::Key_Space)->keyCode, 49);
    EXPECT_FALSE(portableKeyFor(Qt::Key_Eacute));
    EXPECT_EQ(keysymForKeyCode(49), 0x20u);
    EXPECT_EQ(keysymForKeyCode(40), static_cast<std::uint32_t>('k'));
    EXPECT_EQ(keysymForKeyCode(18), static_cast<std::uint32_t>('1'));
    EXPECT_EQ(keysymForKeyCode(126), 0xff52u);
    EXPECT_EQ(keysymForKeyCode(200), 0u);
}

}  // namespace
}  // namespace vantorel::overlay
