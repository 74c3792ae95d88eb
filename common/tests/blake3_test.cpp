#include "vantorel/common/blake3.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "blake3_pattern.hpp"
#include "vantorel/common/hex.hpp"

namespace vantorel::common {
namespace {

using testing::blake3_pattern;

TEST(Blake3, EmptyInputHasTheKnownDigest) {
    EXPECT_EQ(hex_encode(blake3_hash({})), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

TEST(Blake3, IncrementalUpdatesMatchOneShotInEveryMode) {
    const std::vector<std::uint8_t> input = blake3_pattern(70'000);
    Blake3Hasher plain;
    Blake3Hasher deriving = Blake3Hasher::deriving_key("context");
    // Uneven pieces cross block and chunk boundaries at different places.
    for (std::size_t at = 0, piece = 1; at < input.size(); at += piece, piece = piece * 3 % 4099 + 1) {
        const auto part = std::span(input).subspan(at, std::min(piece, input.size() - at));
        plain.update(part);
        deriving.update(part);
    }
    EXPECT_EQ(plain.finalize(), blake3_hash(input));
    Blake3Hash derived;
    blake3_derive_key("context", input, derived);
    EXPECT_EQ(deriving.finalize(), derived);
}

TEST(Blake3, FinalizeLeavesTheHasherUsable) {
    Blake3Hasher hasher;
    hasher.update(std::string_view("abc"));
    EXPECT_EQ(hasher.finalize(), hasher.finalize());
    hasher.update(std::string_view("def"));
    const std::string_view whole = "abcdef";
    EXPECT_EQ(hasher.finalize(),
              blake3_hash(std::span(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size())));
}

}  // namespace
}  // namespace vantorel::common
