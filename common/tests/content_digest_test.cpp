#include "vantorel/common/content_digest.hpp"

#include <string>

#include <gtest/gtest.h>

namespace vantorel::common {
namespace {

// Reference values of FIPS 180-4's examples and of `git hash-object`.
TEST(ContentDigest, MatchesReferenceVectors) {
    const std::string million_a(1'000'000, 'a');
    const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const struct {
        std::string_view input;
        std::string_view sha1;
        std::string_view sha256;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {two_blocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {million_a, "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sha1_hex(c.input), c.sha1) << c.input.size();
        EXPECT_EQ(sha256_hex(c.input), c.sha256) << c.input.size();
    }
}

TEST(ContentDigest, FeedsInPiecesLikeAtOnce) {
    const std::string text(200, 'x');
    Sha1Hasher sha1;
    Sha256Hasher sha256;
    for (std::size_t at = 0; at < text.size(); at += 7) {
        sha1.update(std::string_view(text).substr(at, 7));
        sha256.update(std::string_view(text).substr(at, 7));
    }
    EXPECT_EQ(sha1.finish_hex(), sha1_hex(text));
    EXPECT_EQ(sha256.finish_hex(), sha256_hex(text));
}

TEST(ContentDigest, GitBlobIdsMatchGit) {
    // `printf 'hello\n' | git hash-object --stdin` and `git hash-object /dev/null`.
    auto hello = git_blob_hasher(6);
    hello.update(std::string_view("hello\n"));
    EXPECT_EQ(hello.finish_hex(), "ce013625030ba8dba906f756967f9e9ca394464a");
    EXPECT_EQ(git_blob_hasher(0).finish_hex(), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
}

}  // namespace
}  // namespace vantorel::common
