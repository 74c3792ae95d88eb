#include "vantorel/common/siphash.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace vantorel::common {
namespace {

std::vector<std::uint8_t> counting_bytes(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

using SipHasher24 = SipHasher<2, 4>;

std::uint64_t load_le(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// The rounds are parameters, so the 2-4 form checks the shared core against the published
// reference vectors (key 00..0f, message 00..n-1) as libsodium computes them.
TEST(SipHash, TwoFourMatchesTheReferenceVectors) {
    ASSERT_GE(sodium_init(), 0);
    const std::vector<std::uint8_t> key = counting_bytes(16);
    const std::uint64_t key0 = load_le(key.data());
    const std::uint64_t key1 = load_le(key.data() + 8);
    EXPECT_EQ(SipHasher24(key0, key1).update(counting_bytes(15)).finish(), 0xa129ca6149be45e5ULL);
    for (std::size_t length = 0; length < 64; ++length) {
        const std::vector<std::uint8_t> message = counting_bytes(length);
        std::uint8_t expected[crypto_shorthash_siphash24_BYTES];
        crypto_shorthash_siphash24(expected, message.data(), message.size(), key.data());
        EXPECT_EQ(SipHasher24(key0, key1).update(message).finish(), load_le(expected)) << length;
    }
}

// Expected values from CPython 3.11, whose bytes hash is SipHash-1-3 and whose key is zero with
// PYTHONHASHSEED=0: `hash(bytes(range(n))) & (2**64 - 1)`.
TEST(SipHash, OneThreeWithZeroKeyMatchesAnIndependentImplementation) {
    struct Case {
        std::size_t length;
        std::uint64_t expected;
    };
    for (const Case& c :
         {Case{1, 0x68a914128e01e473ULL}, Case{7, 0x2f098ab0c751325aULL}, Case{8, 0xead411e67ebe2eeaULL},
          Case{9, 0x75927f9d95124362ULL}, Case{15, 0xf30eb725bb91c9eaULL}, Case{16, 0x8972188433a5c5b7ULL},
          Case{63, 0x385d3e39e5f37359ULL}}) {
        EXPECT_EQ(SipHasher13(0, 0).update(counting_bytes(c.length)).finish(), c.expected) << c.length;
    }
    EXPECT_EQ(SipHasher13(0, 0).update(std::string_view{"東京タワー"}).finish(), 0x1dacedf11bb0bbf6ULL);
}

TEST(SipHash, PiecewiseInputHashesLikeOneBuffer) {
    const std::string text = "abcdefghijklmnopq";
    SipHasher13 pieces(0, 0);
    pieces.update(std::string_view{text}.substr(0, 3)).update(std::string_view{text}.substr(3, 9));
    const std::uint64_t partial = pieces.finish();
    pieces.update(std::string_view{text}.substr(12));
    EXPECT_EQ(pieces.finish(), 0x61c47e6da27eacccULL);
    EXPECT_EQ(partial, SipHasher13(0, 0).update(std::string_view{text}.substr(0, 12)).finish());
    EXPECT_EQ(SipHasher13(0, 0).update_u64_le(0x0706050403020100ULL).finish(), 0xead411e67ebe2eeaULL);
}

}  // namespace
}  // namespace vantorel::common
