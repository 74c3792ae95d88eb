#include "vantorel/common/utf8.hpp"

#include <gtest/gtest.h>

namespace vantorel::common {
namespace {

TEST(Utf8, ValidationFollowsTheWellFormedSequenceTable) {
    const struct {
        std::string_view bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", true},  // é 中 😀
        {"\xF4\x8F\xBF\xBF", true},                      // U+10FFFF
        {"\xEF\xBF\xBD", true},                          // U+FFFD itself
        {std::string_view("a\0b", 3), true},
        {"\x80", false},              // lone continuation
        {"\xC0\x80", false},          // overlong NUL
        {"\xC1\xBF", false},          // overlong
        {"\xE0\x9F\xBF", false},      // overlong three bytes
        {"\xED\xA0\x80", false},      // surrogate U+D800
        {"\xF0\x8F\xBF\xBF", false},  // overlong four bytes
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xE4\xB8", false},  // cut short
        {"abc\xFF", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
    }
    const std::uint8_t bytes[] = {0xE2, 0x82, 0xAC};
    EXPECT_TRUE(is_valid_utf8(std::span<const std::uint8_t>(bytes)));
}

TEST(Utf8, LossyDecodingReplacesEachMaximalIllFormedSubpart) {
    const struct {
        std::string_view bytes;
        std::string_view text;
    } cases[] = {
        {"h\xC3\xA9llo", "h\xC3\xA9llo"},
        // The example of the Unicode standard's "U+FFFD substitution of maximal subparts".
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c\xEF\xBF\xBD\xEF\xBF\xBD"
         "d"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: each byte alone
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},                          // one truncated sequence
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"x\xFF", "x\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const std::string decoded = decode_utf8_lossy(c.bytes);
        EXPECT_EQ(decoded, c.text) << ::testing::PrintToString(c.bytes);
        EXPECT_TRUE(is_valid_utf8(decoded));
    }
}

TEST(Utf8, ScalarsAreCountedAndCutAtSequenceBoundaries) {
    const std::string_view text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z";  // a é 中 😀 z
    EXPECT_EQ(count_scalars(text), 5u);
    EXPECT_EQ(count_scalars(""), 0u);
    const struct {
        std::size_t max;
        std::string_view prefix;
    } cases[] = {
        {0, ""},
        {1, "a"},
        {2, "a\xC3\xA9"},
        {3, "a\xC3\xA9\xE4\xB8\xAD"},
        {4, "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {5, text},
        {99, text},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(truncate_scalars(text, c.max), c.prefix) << c.max;
    }
    // An ill-formed subpart counts as the one character it decodes to.
    EXPECT_EQ(count_scalars("\x61\xF1\x80\x80\xE1\x80\xC2\x62"), 5u);
    EXPECT_EQ(truncate_scalars("\xF1\x80\x80\x62", 1), "\xF1\x80\x80");
}

TEST(Utf8, GraphemesAreUserPerceivedCharacters) {
    const struct {
        std::string_view text;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"e\xCC\x81", 1},  // e + combining acute
        {"\r\n", 1},
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},  // family ZWJ sequence
        {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 2},          // two flags
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},                                          // thumbs up + skin tone
        {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", 1},                                      // conjoining Hangul jamo
        {"\xE0\xA4\xA8\xE0\xA4\xBF", 1},  // Devanagari consonant + vowel sign
    };
    for (const auto& c : cases) {
        EXPECT_EQ(count_graphemes(c.text), c.count) << ::testing::PrintToString(c.text);
    }
    const std::string_view text = "ae\xCC\x81\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7z";  // a é 🇫🇷 z
    EXPECT_EQ(truncate_graphemes(text, 0), "");
    EXPECT_EQ(truncate_graphemes(text, 1), "a");
    EXPECT_EQ(truncate_graphemes(text, 2), "ae\xCC\x81");
    EXPECT_EQ(truncate_graphemes(text, 3), "ae\xCC\x81\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
    EXPECT_EQ(truncate_graphemes(text, 4), text);
    EXPECT_EQ(truncate_graphemes(text, 100), text);
}

TEST(Utf8, GraphemeCutsOfIllFormedTextStayAtSequenceStarts) {
    const std::string_view text = "a\xFF\xE4\xB8\xADz";
    EXPECT_EQ(count_graphemes(text), 4u);
    EXPECT_EQ(truncate_graphemes(text, 2), "a\xFF");
    EXPECT_EQ(truncate_graphemes(text, 3), "a\xFF\xE4\xB8\xAD");
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceOnly) {
    const struct {
        std::string_view text;
        std::string_view trimmed;
    } cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"  a b  ", "a b"},
        {"\xE3\x80\x80\xC2\xA0x\xE2\x80\xA8\xC2\x85", "x"},          // ideographic space, NBSP, line separator, NEL
        {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF"},  // ZWSP and BOM are not White_Space
        {"\x0B\x0C"
         "x"
         "\x1C",
         "x\x1C"},  // VT and FF are; U+001C is not
        {" \xFF ", "\xFF"},
        {"a \xE3\x80\x80 \n", "a"},            // white space that is not ASCII before the trailing ASCII
        {" \xC3\xA9\t", "\xC3\xA9"},           // content that is not ASCII at the end
        {"x\xE2\x80", "x\xE2\x80"},            // a cut sequence at the end is content
        {"\xE2\x80 a\xC2\x85", "\xE2\x80 a"},  // ... and at the start; NEL is trimmed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_white_space(c.text), c.trimmed) << ::testing::PrintToString(c.text);
    }
}

}  // namespace
}  // namespace vantorel::common
