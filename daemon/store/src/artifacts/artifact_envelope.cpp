#include "vantorel/store/artifacts/artifact_envelope.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace vantorel::store {
namespace {

using common::SecureBuffer;

constexpr std::string_view kFormat1Magic = "VNV1";
constexpr std::string_view kFormat0Magic = "VNV0";
constexpr std::size_t kMagicLength = 4;
constexpr std::size_t kBodyOffset = kMagicLength + kArtifactNonceLength;
constexpr std::size_t kStreamBlockLength = 64;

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

namespace {

// The data key of a format-1 file whose wrapped key opens and whose body matches its tag;
// nothing of the body is decrypted yet.
StoreResult<SecureBuffer> check_sealed(std::span<const std::uint8_t> wrap_key, std::string_view artifact_id,
                                       std::string_view content_type, std::span<const std::uint8_t> file,
                                       std::span<const std::uint8_t> wrapped_key,
                                       std::span<const std::uint8_t> wrapping_nonce) {
    if (!sodium_ready() || !has_magic(file, kFormat1Magic) || wrapped_key.size() != kWrappedKeyLength ||
        wrapping_nonce.size() != kArtifactNonceLength) {
        return std::unexpected(StoreError::crypto());
    }
    auto data_key =
        open(wrapped_key, artifact_aad(kWrappedKeyPurpose, artifact_id, content_type), wrapping_nonce, wrap_key);
    if (!data_key || data_key->size() != kArtifactKeyLength) return std::unexpected(StoreError::crypto());
    const auto ciphertext = file.subspan(kBodyOffset, file.size() - kArtifactEnvelopeOverhead);
    const auto aad = artifact_aad(kContentPurpose, artifact_id, content_type);
    // Given no message buffer, the detached decryption only checks the tag.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
            nullptr, nullptr, ciphertext.data(), ciphertext.size(), ciphertext.data() + ciphertext.size(), aad.data(),
            aad.size(), file.data() + kMagicLength, data_key->data()) != 0) {
        return std::unexpected(StoreError::crypto());
    }
    return data_key;
}

// Decrypts the body bytes [offset, offset + out.size()) of a checked format-1 file. The seal
// encrypts the body with the XChaCha20 stream of the content nonce from its second 64-byte block
// on (the first keys the tag), so any range opens on its own.
void decrypt_range(std::span<const std::uint8_t> file, std::span<const std::uint8_t> data_key, std::size_t offset,
                   std::span<std::uint8_t> out) {
    const std::uint8_t* nonce = file.data() + kMagicLength;
    const std::uint8_t* sealed = file.data() + kBodyOffset;
    // A range that starts inside a block is decrypted from the block's start.
    if (const std::size_t into = offset % kStreamBlockLength; into != 0 && !out.empty()) {
        std::array<std::uint8_t, kStreamBlockLength> block{};
        const std::size_t taken = std::min(kStreamBlockLength - into, out.size());
        std::copy_n(sealed + offset, taken, block.begin() + into);
        crypto_stream_xchacha20_xor_ic(block.data(), block.data(), into + taken, nonce, 1 + offset / kStreamBlockLength,
                                       data_key.data());
        std::copy_n(block.begin() + into, taken, out.begin());
        sodium_memzero(block.data(), block.size());
        offset += taken;
        out = out.subspan(taken);
    }
    if (out.empty()) return;
    crypto_stream_xchacha20_xor_ic(out.data(), sealed + offset, out.size(), nonce, 1 + offset / kStreamBlockLength,
                                   data_key.data());
}

}  // namespace

OpenedArtifact::OpenedArtifact(SecureBuffer file, SecureBuffer data_key)
    : bytes_(std::move(file)), data_key_(std::move(data_key)), size_(bytes_.size() - kArtifactEnvelopeOverhead) {}

void OpenedArtifact::read(std::size_t offset, std::span<std::uint8_t> out) const {
    if (data_key_.empty()) {
        std::copy_n(bytes_.data() + offset, out.size(), out.data());
        return;
    }
    decrypt_range(bytes_.span(), data_key_.span(), offset, out);
}

SecureBuffer OpenedArtifact::plaintext() const {
    // Written whole by the read.
    auto whole = SecureBuffer::for_overwrite(size_);
    read(0, whole.span());
    return whole;
}

StoreResult<OpenedArtifact> open_artifact(std::span<const std::uint8_t> wrap_key, std::string_view artifact_id,
                                          std::string_view content_type, SecureBuffer file,
                                          std::span<const std::uint8_t> wrapped_key,
                                          std::span<const std::uint8_t> wrapping_nonce) {
    auto data_key = check_sealed(wrap_key, artifact_id, content_type, file.span(), wrapped_key, wrapping_nonce);
    if (!data_key) return std::unexpected(data_key.error());
    return OpenedArtifact(std::move(file), std::move(*data_key));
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
