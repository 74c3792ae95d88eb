#include "vantorel/store/artifacts/artifact_envelope.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace vantorel::store {
namespace {

using common::SecureBuffer;

constexpr std::string_view kFormat1Magic = "VNV1";
constexpr std::string_view kFormat0Magic = "VNV0";
constexpr std::size_t kMagicLength = 4;

static_assert(kArtifactEnvelopeLabel.size() == 20);
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == kArtifactKeyLength);
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == kArtifactNonceLength);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kArtifactTagLength);

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool has_magic(std::span<const std::uint8_t> file, std::string_view magic) {
    return file.size() >= kArtifactEnvelopeOverhead && std::equal(magic.begin(), magic.end(), file.begin());
}

// Seals `message` into `out`, which must hold message.size() + tag bytes.
bool seal(std::span<std::uint8_t> out, std::span<const std::uint8_t> message, std::span<const std::uint8_t> aad,
          std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> key) {
    unsigned long long written = 0;
    return crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &written, message.data(), message.size(), aad.data(),
                                                      aad.size(), nullptr, nonce.data(), key.data()) == 0 &&
           written == out.size();
}

// Opens `sealed` (ciphertext and tag) into a wiping buffer; nothing on any failure.
StoreResult<SecureBuffer> open(std::span<const std::uint8_t> sealed, std::span<const std::uint8_t> aad,
                               std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> key) {
    if (sealed.size() < kArtifactTagLength || nonce.size() != kArtifactNonceLength ||
        key.size() != kArtifactKeyLength) {
        return std::unexpected(StoreError::crypto());
    }
    // A private copy of the key: the caller's may live in memory we cannot pin or wipe.
    const SecureBuffer working_key = SecureBuffer::copy_of(key);
    // Written whole by the decryption; on a failure it is wiped unread.
    auto plaintext = SecureBuffer::for_overwrite(sealed.size() - kArtifactTagLength);
    unsigned long long written = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plaintext.data(), &written, nullptr, sealed.data(), sealed.size(),
                                                   aad.data(), aad.size(), nonce.data(), working_key.data()) != 0 ||
        written != plaintext.size()) {
        return std::unexpected(StoreError::crypto());
    }
    return plaintext;
}

}  // namespace

std::vector<std::uint8_t> artifact_aad(std::string_view purpose, std::string_view artifact_id,
                                       std::string_view content_type) {
    std::vector<std::uint8_t> aad;
    aad.reserve(kArtifactEnvelopeLabel.size() + purpose.size() + artifact_id.size() + content_type.size() + 3);
    for (std::string_view part : {kArtifactEnvelopeLabel, purpose, artifact_id}) {
        aad.insert(aad.end(), part.begin(), part.end());
        aad.push_back(0);
    }
    aad.insert(aad.end(), content_type.begin(), content_type.end());
    return aad;
}

StoreResult<EncryptedArtifact> encrypt_artifact(std::span<const std::uint8_t> wrap_key, std::string_view artifact_id,
                                                std::string_view content_type,
                                                std::span<const std::uint8_t> plaintext) {
    if (!sodium_ready() || wrap_key.size() != kArtifactKeyLength) return std::unexpected(StoreError::crypto());

    SecureBuffer data_key(kArtifactKeyLength);
    crypto_aead_xchacha20poly1305_ietf_keygen(data_key.data());
    std::array<std::uint8_t, kArtifactNonceLength> content_nonce{};
    randombytes_buf(content_nonce.data(), content_nonce.size());

    EncryptedArtifact sealed;
    sealed.bytes.resize(plaintext.size() + kArtifactEnvelopeOverhead);
    std::memcpy(sealed.bytes.data(), kFormat1Magic.data(), kMagicLength);
    std::memcpy(sealed.bytes.data() + kMagicLength, content_nonce.data(), content_nonce.size());
    const std::span<std::uint8_t> body = std::span(sealed.bytes).subspan(kMagicLength + kArtifactNonceLength);
    if (!seal(body, plaintext, artifact_aad(kContentPurpose, artifact_id, content_type), content_nonce,
              data_key.span())) {
        return std::unexpected(StoreError::crypto());
    }

    randombytes_buf(sealed.wrapping_nonce.data(), sealed.wrapping_nonce.size());
    sealed.wrapped_key.resize(kWrappedKeyLength);
    const SecureBuffer working_wrap_key = SecureBuffer::copy_of(wrap_key);
    if (!seal(sealed.wrapped_key, data_key.span(), artifact_aad(kWrappedKeyPurpose, artifact_id, content_type),
              sealed.wrapping_nonce, working_wrap_key.span())) {
        return std::unexpected(StoreError::crypto());
    }
    return sealed;
}

StoreResult<SecureBuffer> decrypt_artifact(std::span<const std::uint8_t> wrap_key, std::string_view artifact_id,
                                           std::string_view content_type, std::span<const std::uint8_t> file,
                                           std::span<const std::uint8_t> wrapped_key,
                                           std::span<const std::uint8_t> wrapping_nonce) {
    if (!sodium_ready() || !has_magic(file, kFormat1Magic) || wrapped_key.size() != kWrappedKeyLength ||
        wrapping_nonce.size() != kArtifactNonceLength) {
        return std::unexpected(StoreError::crypto());
    }
    const auto data_key =
        open(wrapped_key, artifact_aad(kWrappedKeyPurpose, artifact_id, content_type), wrapping_nonce, wrap_key);
    if (!data_key || data_key->size() != kArtifactKeyLength) return std::unexpected(StoreError::crypto());
    return open(file.subspan(kMagicLength + kArtifactNonceLength),
                artifact_aad(kContentPurpose, artifact_id, content_type),
                file.subspan(kMagicLength, kArtifactNonceLength), data_key->span());
}

StoreResult<SecureBuffer> decrypt_legacy_artifact(std::span<const std::uint8_t> legacy_key,
                                                  std::string_view artifact_id, std::string_view content_type,
                                                  std::span<const std::uint8_t> file) {
    if (!sodium_ready() || !has_magic(file, kFormat0Magic)) return std::unexpected(StoreError::crypto());
    std::string aad;
    aad.reserve(artifact_id.size() + 1 + content_type.size());
    aad.append(artifact_id).append(":").append(content_type);
    return open(file.subspan(kMagicLength + kArtifactNonceLength), bytes_of(aad),
                file.subspan(kMagicLength, kArtifactNonceLength), legacy_key);
}

}  // namespace vantorel::store
