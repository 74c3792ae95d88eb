#include "vantorel/common/hex.hpp"

#include <gtest/gtest.h>

namespace vantorel::common {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Hex, EncodesTwoLowerCaseDigitsPerByte) {
    const struct {
        Bytes bytes;
        std::string_view text;
    } cases[] = {
        {{}, ""},
        {{0x00}, "00"},
        {{0x0f, 0xa0, 0xff}, "0fa0ff"},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}, "0123456789abcdef"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex_encode(c.bytes), c.text);
        EXPECT_EQ(hex_encode_secure(c.bytes).view(), c.text);
        EXPECT_EQ(hex_decode(c.text), c.bytes);
    }
}

TEST(Hex, DecodesEitherCase) {
    EXPECT_EQ(hex_decode("DeadBEEF"), (Bytes{0xde, 0xad, 0xbe, 0xef}));
    const auto secret = hex_decode_secure("00ff7A");
    ASSERT_TRUE(secret);
    EXPECT_EQ(Bytes(secret->span().begin(), secret->span().end()), (Bytes{0x00, 0xff, 0x7a}));
}

TEST(Hex, RefusesMalformedText) {
    const struct {
        std::string_view text;
        HexError error;
    } cases[] = {
        {"0", HexError::OddLength},
        {"abc", HexError::OddLength},
        {"0g", HexError::InvalidDigit},
        {"0x12", HexError::InvalidDigit},
        {"12 34", HexError::OddLength},
        {"12 3", HexError::InvalidDigit},
        {std::string_view("\0\0", 2), HexError::InvalidDigit},
        {"ab\xc3\xa9", HexError::InvalidDigit},
    };
    for (const auto& c : cases) {
        const auto decoded = hex_decode(c.text);
        ASSERT_FALSE(decoded) << c.text;
        EXPECT_EQ(decoded.error(), c.error) << c.text;
        EXPECT_EQ(hex_decode_secure(c.text).error(), c.error) << c.text;
    }
    EXPECT_EQ(hex_error_text(HexError::OddLength), "hexadecimal text has an odd number of digits");
    EXPECT_EQ(hex_error_text(HexError::InvalidDigit),
              "hexadecimal text holds a character that is not a hexadecimal digit");
}

}  // namespace
}  // namespace vantorel::common
