#include "vantorel/common/secure_buffer.hpp"

#include <gtest/gtest.h>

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
