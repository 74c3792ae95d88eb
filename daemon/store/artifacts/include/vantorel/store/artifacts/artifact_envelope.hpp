// The sealed form of one artifact. Format 1 ("VNV1" | 24-byte nonce | ciphertext | 16-byte tag)
// seals the body with a fresh random data key; the data key itself is sealed by the vault's
// artifact wrapping key and kept in the artifact's row (48-byte wrapped key, 24-byte nonce).
// Both seals are XChaCha20-Poly1305-IETF with associated data binding the artifact id and the
// content type, so a file, or a wrapped key, moved to another artifact does not open.
// Format 0 ("VNV0" | nonce | ciphertext | tag, sealed directly by the vault key with the
// associated data "<id>:<content type>") is only ever opened, never written.
// Every failure is StoreError::Crypto, with no detail and no partial plaintext.
// Threading: pure functions of their arguments; safe to call from any thread at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/store/core/store_error.hpp"

namespace vantorel::store {

inline constexpr std::size_t kArtifactKeyLength = 32;
inline constexpr std::size_t kArtifactNonceLength = 24;
inline constexpr std::size_t kArtifactTagLength = 16;
inline constexpr std::size_t kWrappedKeyLength = kArtifactKeyLength + kArtifactTagLength;
// Magic, nonce and tag: a sealed file is exactly this much longer than its plaintext.
inline constexpr std::size_t kArtifactEnvelopeOverhead = 4 + kArtifactNonceLength + kArtifactTagLength;

// Names the scheme in every format-1 seal; files sealed under another label do not open.
inline constexpr std::string_view kArtifactEnvelopeLabel = "vantorel-artifact-v1";
inline constexpr std::string_view kContentPurpose = "content";
inline constexpr std::string_view kWrappedKeyPurpose = "wrapped-dek";

struct EncryptedArtifact {
    // The complete format-1 file.
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> wrapped_key;
    std::array<std::uint8_t, kArtifactNonceLength> wrapping_nonce{};
};

// label NUL purpose NUL id NUL content_type, with no length prefixes and no final NUL.
[[nodiscard]] std::vector<std::uint8_t> artifact_aad(std::string_view purpose, std::string_view artifact_id,
                                                     std::string_view content_type);

[[nodiscard]] StoreResult<EncryptedArtifact> encrypt_artifact(std::span<const std::uint8_t> wrap_key,
                                                              std::string_view artifact_id,
                                                              std::string_view content_type,
                                                              std::span<const std::uint8_t> plaintext);

// `artifact_id` and `content_type` must be those the artifact was sealed with.
[[nodiscard]] StoreResult<common::SecureBuffer> decrypt_artifact(std::span<const std::uint8_t> wrap_key,
                                                                 std::string_view artifact_id,
                                                                 std::string_view content_type,
                                                                 std::span<const std::uint8_t> file,
                                                                 std::span<const std::uint8_t> wrapped_key,
                                                                 std::span<const std::uint8_t> wrapping_nonce);

// `legacy_key` is the vault key itself.
[[nodiscard]] StoreResult<common::SecureBuffer> decrypt_legacy_artifact(std::span<const std::uint8_t> legacy_key,
                                                                        std::string_view artifact_id,
                                                                        std::string_view content_type,
                                                                        std::span<const std::uint8_t> file);

}  // namespace vantorel::store
