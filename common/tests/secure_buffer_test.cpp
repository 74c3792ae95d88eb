#include "vantorel/common/secure_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vantorel::common {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes contents(const SecureBuffer& buffer) {
    return {buffer.span().begin(), buffer.span().end()};
}

TEST(SecureBuffer, NewBuffersAreZeroAndCopiesAreExplicit) {
    EXPECT_EQ(contents(SecureBuffer(4)), (Bytes{0, 0, 0, 0}));
    EXPECT_TRUE(SecureBuffer().empty());
    const Bytes source{1, 2, 3};
    EXPECT_EQ(contents(SecureBuffer::copy_of(source)), source);
    static_assert(!std::is_copy_constructible_v<SecureBuffer>);
    static_assert(!std::is_copy_assignable_v<SecureBuffer>);
}

TEST(SecureBuffer, MovingLeavesTheSourceEmpty) {
    SecureBuffer first = SecureBuffer::copy_of(Bytes{9, 8, 7});
    SecureBuffer second = std::move(first);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(first.data(), nullptr);
    EXPECT_EQ(contents(second), (Bytes{9, 8, 7}));

    SecureBuffer third = SecureBuffer::copy_of(Bytes{1});
    third = std::move(second);
    EXPECT_EQ(contents(third), (Bytes{9, 8, 7}));
    EXPECT_TRUE(second.empty());
}

TEST(SecureBuffer, ResizeAndAppendKeepThePrefix) {
    SecureBuffer buffer = SecureBuffer::copy_of(Bytes{1, 2, 3});
    buffer.resize(5);
    EXPECT_EQ(contents(buffer), (Bytes{1, 2, 3, 0, 0}));
    buffer.resize(2);
    EXPECT_EQ(contents(buffer), (Bytes{1, 2}));
    buffer.append(Bytes{4, 5});
    EXPECT_EQ(contents(buffer), (Bytes{1, 2, 4, 5}));
    buffer.clear();
    EXPECT_TRUE(buffer.empty());
    buffer.append(Bytes{6});
    EXPECT_EQ(contents(buffer), (Bytes{6}));
}

TEST(SecureBuffer, ForOverwriteHasTheSizeAskedAndCopiesKeepEveryByte) {
    EXPECT_EQ(SecureBuffer::for_overwrite(7).size(), 7u);
    EXPECT_TRUE(SecureBuffer::for_overwrite(0).empty());
    Bytes large(SecureBuffer::kLargeBlockBytes + 3);
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = std::uint8_t(i * 7 + 1);
    EXPECT_EQ(contents(SecureBuffer::copy_of(large)), large);
}

// A large block given back is reused by the next large buffer that fits it, and comes back wiped;
// what the kept blocks hold never passes the limit, and a zero limit gives them all back.
TEST(SecureBuffer, KeptLargeBlocksAreWipedReusedAndBounded) {
    constexpr std::size_t large = SecureBuffer::kLargeBlockBytes * 2;
    SecureBuffer::keep_large_blocks(4 * large);
    const std::uint8_t* block = nullptr;
    {
        SecureBuffer secret(large);
        std::fill(secret.data(), secret.data() + secret.size(), std::uint8_t{0xA5});
        block = secret.data();
    }
    {
        // Slightly smaller: the same block, whose old bytes were wiped.
        auto reused = SecureBuffer::for_overwrite(large - 100);
        EXPECT_EQ(reused.data(), block);
        EXPECT_EQ(contents(reused), Bytes(large - 100, 0));
        // A block larger than a quarter of the limit is never kept.
        { const SecureBuffer huge(4 * large); }
        EXPECT_EQ(SecureBuffer::kept_block_bytes(), 0u);
        // Less than half its size, or small, never takes it.
        EXPECT_NE(SecureBuffer::for_overwrite(large / 2 - 1).data(), block);
        EXPECT_NE(SecureBuffer(16).data(), block);
        // Zeroed on request even when reused.
        reused.clear();
        SecureBuffer zeroed(large);
        EXPECT_EQ(zeroed.data(), block);
        EXPECT_EQ(contents(zeroed), Bytes(large, 0));
    }
    EXPECT_EQ(SecureBuffer::kept_block_bytes(), large);
    {
        // Six blocks given back at once: the four newest fit the limit, and are taken first.
        std::vector<SecureBuffer> many;
        for (int i = 0; i < 6; ++i) many.push_back(SecureBuffer::for_overwrite(large));
        const std::vector<const std::uint8_t*> newest{many[2].data(), many[3].data(), many[4].data(), many[5].data()};
        many.clear();
        EXPECT_EQ(SecureBuffer::kept_block_bytes(), 4 * large);
        for (int i = 0; i < 4; ++i) many.push_back(SecureBuffer::for_overwrite(large));
        for (const auto& buffer : many) EXPECT_NE(std::find(newest.begin(), newest.end(), buffer.data()), newest.end());
        EXPECT_EQ(SecureBuffer::kept_block_bytes(), 0u);
    }
    SecureBuffer::keep_large_blocks(0);
    EXPECT_EQ(SecureBuffer::kept_block_bytes(), 0u);
    { const SecureBuffer given_back(large); }
    EXPECT_EQ(SecureBuffer::kept_block_bytes(), 0u);
}

TEST(SecureString, HoldsTextForCLibraries) {
    const SecureString key("sk-test-123");
    EXPECT_EQ(key.view(), "sk-test-123");
    EXPECT_EQ(key.size(), 11u);
    EXPECT_STREQ(key.c_str(), "sk-test-123");
    EXPECT_STREQ(SecureString().c_str(), "");
    EXPECT_TRUE(SecureString("").empty());
    EXPECT_EQ(SecureString("a"), SecureString("a"));
    EXPECT_FALSE(SecureString("a") == SecureString("b"));
}

TEST(SecureString, TakeFromWipesTheSource) {
    std::string source = "a token that is long enough to live on the heap";
    const std::string expected = source;
    const char* characters = source.data();
    const std::size_t length = source.size();
    const SecureString taken = SecureString::take_from(source);
    EXPECT_EQ(taken.view(), expected);
    EXPECT_TRUE(source.empty());
    // clear() keeps the heap block, so the old characters can be inspected in place.
    EXPECT_EQ(std::string(characters, length), std::string(length, '\0'));
}

}  // namespace
}  // namespace vantorel::common
