#include "vantorel/store/artifacts/artifact_envelope.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <optional>
#include <string>
#include <vector>

#include "vantorel/test_support/bytes.hpp"
#include "vantorel/test_support/legacy_artifact_file.hpp"

namespace vantorel::store {
namespace {

using test_support::bytes_of;

constexpr std::string_view kId = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
constexpr std::string_view kOtherId = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c";
constexpr std::string_view kType = "image/jpeg";

std::vector<std::uint8_t> key_filled_with(std::uint8_t value) {
    return std::vector<std::uint8_t>(32, value);
}

// The format-1 layout, opened by hand with libsodium rather than through the code under test.
std::optional<std::vector<std::uint8_t>> open_by_hand(std::span<const std::uint8_t> wrap_key,
                                                      const EncryptedArtifact& sealed, std::string_view label) {
    const auto aad = [&](std::string_view purpose) {
        std::string text(label);
        text.append(1, '\0').append(purpose).append(1, '\0').append(kId).append(1, '\0').append(kType);
        return text;
    };
    std::vector<std::uint8_t> data_key(32);
    unsigned long long length = 0;
    const std::string key_aad = aad("wrapped-dek");
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            data_key.data(), &length, nullptr, sealed.wrapped_key.data(), sealed.wrapped_key.size(),
            reinterpret_cast<const std::uint8_t*>(key_aad.data()), key_aad.size(), sealed.wrapping_nonce.data(),
            wrap_key.data()) != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> plaintext(sealed.bytes.size() - 44);
    const std::string body_aad = aad("content");
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plaintext.data(), &length, nullptr, sealed.bytes.data() + 28,
                                                   sealed.bytes.size() - 28,
                                                   reinterpret_cast<const std::uint8_t*>(body_aad.data()),
                                                   body_aad.size(), sealed.bytes.data() + 4, data_key.data()) != 0) {
        return std::nullopt;
    }
    return plaintext;
}

using test_support::legacy_artifact_file;

StoreResult<common::SecureBuffer> decrypt_artifact(std::span<const std::uint8_t> wrap_key, std::string_view id,
                                                   std::string_view type, std::span<const std::uint8_t> file,
                                                   std::span<const std::uint8_t> wrapped,
                                                   std::span<const std::uint8_t> nonce) {
    auto opened = open_artifact(wrap_key, id, type, common::SecureBuffer::copy_of(file), wrapped, nonce);
    if (!opened) return std::unexpected(opened.error());
    return opened->plaintext();
}

TEST(ArtifactEnvelope, AssociatedDataIsLabelPurposeIdAndTypeJoinedByZeros) {
    const auto aad = artifact_aad("content", "id", "t/x");
    const std::string expected = std::string("vantorel-artifact-v1\0content\0id\0t/x", 35);
    EXPECT_EQ(aad, bytes_of(expected));
    EXPECT_EQ(aad.size(), 23 + 7 + 2 + 3U);
}

TEST(ArtifactEnvelope, SealsToTheDocumentedLayoutAndOpensAgain) {
    const auto wrap_key = key_filled_with(7);
    for (const std::size_t length : {0UL, 1UL, 4096UL}) {
        std::vector<std::uint8_t> plaintext(length);
        if (!plaintext.empty()) randombytes_buf(plaintext.data(), plaintext.size());
        const auto sealed = encrypt_artifact(wrap_key, kId, kType, plaintext);
        ASSERT_TRUE(sealed);
        ASSERT_EQ(sealed->bytes.size(), length + 44);
        EXPECT_EQ(std::string(sealed->bytes.begin(), sealed->bytes.begin() + 4), "VNV1");
        EXPECT_EQ(sealed->wrapped_key.size(), 48U);
        EXPECT_EQ(open_by_hand(wrap_key, *sealed, "vantorel-artifact-v1"), plaintext);
        EXPECT_EQ(open_by_hand(wrap_key, *sealed, "vantorel-artifact-v2"), std::nullopt);

        const auto opened =
            decrypt_artifact(wrap_key, kId, kType, sealed->bytes, sealed->wrapped_key, sealed->wrapping_nonce);
        ASSERT_TRUE(opened);
        EXPECT_EQ(bytes_of(*opened), plaintext);
    }
}

TEST(ArtifactEnvelope, AnyRangeOfAnOpenedArtifactDecryptsOnItsOwn) {
    const auto wrap_key = key_filled_with(7);
    std::vector<std::uint8_t> plaintext(5'000);
    randombytes_buf(plaintext.data(), plaintext.size());
    const auto sealed = encrypt_artifact(wrap_key, kId, kType, plaintext);
    ASSERT_TRUE(sealed);
    const auto opened = open_artifact(wrap_key, kId, kType, common::SecureBuffer::copy_of(sealed->bytes),
                                      sealed->wrapped_key, sealed->wrapping_nonce);
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->size(), plaintext.size());
    // Ranges on and off the stream's 64-byte blocks, within one block and across many.
    const std::pair<std::size_t, std::size_t> ranges[] = {{0, 0},   {0, 5'000},   {1, 62},    {63, 2},
                                                          {64, 64}, {100, 3'000}, {4'999, 1}, {130, 0}};
    for (const auto& [offset, length] : ranges) {
        std::vector<std::uint8_t> piece(length);
        opened->read(offset, piece);
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), plaintext.begin() + std::ptrdiff_t(offset)))
            << offset << "+" << length;
    }
}

TEST(ArtifactEnvelope, EverySealIsFresh) {
    const auto wrap_key = key_filled_with(7);
    const auto first = encrypt_artifact(wrap_key, kId, kType, bytes_of("same"));
    const auto second = encrypt_artifact(wrap_key, kId, kType, bytes_of("same"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->bytes, second->bytes);
    EXPECT_NE(first->wrapped_key, second->wrapped_key);
    EXPECT_NE(first->wrapping_nonce, second->wrapping_nonce);
}

TEST(ArtifactEnvelope, AnythingChangedOrMisplacedFailsWithTheOneCryptoError) {
    const auto wrap_key = key_filled_with(7);
    const auto sealed = encrypt_artifact(wrap_key, kId, kType, bytes_of("secret still"));
    const auto other = encrypt_artifact(wrap_key, kOtherId, kType, bytes_of("other still"));
    ASSERT_TRUE(sealed && other);
    const auto fails = [&](std::span<const std::uint8_t> key, std::string_view id, std::string_view type,
                           std::span<const std::uint8_t> file, std::span<const std::uint8_t> wrapped,
                           std::span<const std::uint8_t> nonce) {
        const auto opened = decrypt_artifact(key, id, type, file, wrapped, nonce);
        return !opened && opened.error().text() == "crypto operation failed";
    };
    const std::span<const std::uint8_t> file = sealed->bytes, wrapped = sealed->wrapped_key,
                                        nonce = sealed->wrapping_nonce;

    EXPECT_TRUE(fails(key_filled_with(8), kId, kType, file, wrapped, nonce));
    EXPECT_TRUE(fails(wrap_key, kOtherId, kType, file, wrapped, nonce));
    EXPECT_TRUE(fails(wrap_key, kId, "image/png", file, wrapped, nonce));
    EXPECT_TRUE(fails(wrap_key, kId, kType, file, other->wrapped_key, other->wrapping_nonce));
    EXPECT_TRUE(fails(wrap_key, kOtherId, kType, file, other->wrapped_key, other->wrapping_nonce));
    EXPECT_TRUE(fails(wrap_key, kId, kType, file.first(43), wrapped, nonce));
    EXPECT_TRUE(fails(wrap_key, kId, kType, file.first(file.size() - 1), wrapped, nonce));
    EXPECT_TRUE(fails(wrap_key, kId, kType, file, wrapped.first(47), nonce));
    EXPECT_TRUE(fails(wrap_key, kId, kType, file, nonce.first(23), nonce));
    EXPECT_TRUE(fails(wrap_key, kId, kType, file, wrapped, nonce.first(23)));
    EXPECT_TRUE(fails(std::vector<std::uint8_t>(31, 7), kId, kType, file, wrapped, nonce));
    std::vector<std::uint8_t> longer_key(sealed->wrapped_key);
    longer_key.push_back(0);
    EXPECT_TRUE(fails(wrap_key, kId, kType, file, longer_key, nonce));

    for (auto [target, size] : {std::pair{0, file.size()}, std::pair{1, wrapped.size()}, std::pair{2, nonce.size()}}) {
        for (std::size_t at = 0; at < size; ++at) {
            std::vector<std::uint8_t> f(file.begin(), file.end()), w(wrapped.begin(), wrapped.end()),
                n(nonce.begin(), nonce.end());
            (target == 0 ? f : target == 1 ? w : n)[at] ^= 0x01;
            EXPECT_TRUE(fails(wrap_key, kId, kType, f, w, n)) << "flipped byte " << at << " of part " << target;
        }
    }
}

TEST(ArtifactEnvelope, OpensLegacyFilesAndKeepsTheTwoFormatsApart) {
    const auto vault_key = key_filled_with(3);
    const auto file = legacy_artifact_file(vault_key, kId, "audio/mp4", bytes_of("old audio"));
    const auto opened = decrypt_legacy_artifact(vault_key, kId, "audio/mp4", file);
    ASSERT_TRUE(opened);
    EXPECT_EQ(bytes_of(*opened), bytes_of("old audio"));
    const auto empty = legacy_artifact_file(vault_key, kId, "audio/mp4", {});
    EXPECT_EQ(bytes_of(*decrypt_legacy_artifact(vault_key, kId, "audio/mp4", empty)), std::vector<std::uint8_t>{});

    const auto fails = [](const StoreResult<common::SecureBuffer>& result) {
        return !result && result.error().text() == "crypto operation failed";
    };
    EXPECT_TRUE(fails(decrypt_legacy_artifact(key_filled_with(4), kId, "audio/mp4", file)));
    EXPECT_TRUE(fails(decrypt_legacy_artifact(vault_key, kOtherId, "audio/mp4", file)));
    EXPECT_TRUE(fails(decrypt_legacy_artifact(vault_key, kId, "audio/aac", file)));
    EXPECT_TRUE(fails(decrypt_legacy_artifact(vault_key, kId, "audio/mp4", std::span(file).first(43))));

    const auto sealed = encrypt_artifact(vault_key, kId, "audio/mp4", bytes_of("new audio"));
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(fails(decrypt_legacy_artifact(vault_key, kId, "audio/mp4", sealed->bytes)));
    EXPECT_TRUE(
        fails(decrypt_artifact(vault_key, kId, "audio/mp4", file, sealed->wrapped_key, sealed->wrapping_nonce)));
    std::vector<std::uint8_t> relabelled = sealed->bytes;
    relabelled[3] = '0';
    EXPECT_TRUE(fails(decrypt_legacy_artifact(vault_key, kId, "audio/mp4", relabelled)));
}

}  // namespace
}  // namespace vantorel::store
