#include "vantorel/common/hex.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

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
    }
}

}  // namespace
}  // namespace vantorel::common
