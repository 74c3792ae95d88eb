// The sealed form of one artifact. Format 1 ("VNV1" | 24-byte nonce | ciphertext | 16-byte tag)
// seals the body with a fresh random data key; the data key itself is sealed by the vault's
// artifact wrapping key and kept in the artifact's row (48-byte wrapped key, 24-byte nonce).
// Both seals are XChaCha20-Poly1305-IETF with associated data binding the artifact id and the
// content type, so a file, or a wrapped key, moved to another artifact does not open.
// Format 0 ("VNV0" | nonce | ciphertext | tag, sealed directly by the vault key with the
// associated data "<id>:<content type>") is only ever opened, never written.
// Every failure is StoreError::Crypto, with no detail and no partial plaintext: a format-1 body
// is checked against its tag whole before any of it is decrypted, and can then be decrypted in
// pieces (OpenedArtifact), so a long artifact can be sent on while the rest is still sealed.
// Threading: pure functions of their arguments; safe to call from any thread at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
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

// A sealed artifact whose tag has been checked, its plaintext decrypted range by range on demand;
// or, for a format-0 artifact, its plaintext opened whole. The bytes held are wiped when dropped.
// Threading: a value; reads of one may run on any thread, one at a time.
class OpenedArtifact {
public:
    // Plaintext already opened.
    explicit OpenedArtifact(common::SecureBuffer plaintext) : bytes_(std::move(plaintext)), size_(bytes_.size()) {}

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    // Writes the plaintext bytes [offset, offset + out.size()), which must lie within size().
    void read(std::size_t offset, std::span<std::uint8_t> out) const;
    // The whole plaintext, in a buffer of its own.
    [[nodiscard]] common::SecureBuffer plaintext() const;

private:
    friend StoreResult<OpenedArtifact> open_artifact(std::span<const std::uint8_t>, std::string_view, std::string_view,
                                                     common::SecureBuffer, std::span<const std::uint8_t>,
                                                     std::span<const std::uint8_t>);
    OpenedArtifact(common::SecureBuffer file, common::SecureBuffer data_key);

    common::SecureBuffer bytes_;     // the sealed file, or the plaintext when data_key_ is empty
    common::SecureBuffer data_key_;  // empty for opened plaintext
    std::size_t size_ = 0;
};

// Checks a format-1 file whole and keeps it sealed for OpenedArtifact::read. `artifact_id` and
// `content_type` must be those the artifact was sealed with.
[[nodiscard]] StoreResult<OpenedArtifact> open_artifact(std::span<const std::uint8_t> wrap_key,
                                                        std::string_view artifact_id, std::string_view content_type,
                                                        common::SecureBuffer file,
                                                        std::span<const std::uint8_t> wrapped_key,
                                                        std::span<const std::uint8_t> wrapping_nonce);

// `legacy_key` is the vault key itself.
[[nodiscard]] StoreResult<common::SecureBuffer> decrypt_legacy_artifact(std::span<const std::uint8_t> legacy_key,
                                                                        std::string_view artifact_id,
                                                                        std::string_view content_type,
                                                                        std::span<const std::uint8_t> file);

}  // namespace vantorel::store
