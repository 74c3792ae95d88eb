#include "vantorel/common/content_digest.hpp"

#include <bit>
#include <cstring>

#include "vantorel/common/hex.hpp"

namespace vantorel::common {
namespace {

std::span<const std::uint8_t> as_bytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::uint32_t load_big_endian(const std::uint8_t* p) noexcept {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

}  // namespace

Sha256Hasher::Sha256Hasher() noexcept {
    crypto_hash_sha256_init(&state_);
}

void Sha256Hasher::update(std::span<const std::uint8_t> bytes) noexcept {
    crypto_hash_sha256_update(&state_, bytes.data(), bytes.size());
}

void Sha256Hasher::update(std::string_view text) noexcept {
    update(as_bytes(text));
}

std::string Sha256Hasher::finish_hex() noexcept {
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state_, digest.data());
    return hex_encode(digest);
}

void Sha1Hasher::compress(const std::uint8_t* block) noexcept {
    std::array<std::uint32_t, 80> w{};
    for (std::size_t i = 0; i < 16; ++i) w[i] = load_big_endian(block + 4 * i);
    for (std::size_t i = 16; i < 80; ++i) w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    auto [a, b, c, d, e] = h_;
    for (std::size_t i = 0; i < 80; ++i) {
        std::uint32_t f = 0;
        std::uint32_t k = 0;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const std::uint32_t next = std::rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = next;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
}

void Sha1Hasher::update(std::span<const std::uint8_t> bytes) noexcept {
    total_bytes_ += bytes.size();
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const std::size_t take = std::min(block_.size() - block_used_, bytes.size() - offset);
        std::memcpy(block_.data() + block_used_, bytes.data() + offset, take);
        block_used_ += take;
        offset += take;
        if (block_used_ == block_.size()) {
            compress(block_.data());
            block_used_ = 0;
        }
    }
}

void Sha1Hasher::update(std::string_view text) noexcept {
    update(as_bytes(text));
}

std::string Sha1Hasher::finish_hex() noexcept {
    const std::uint64_t bit_length = total_bytes_ * 8;
    std::array<std::uint8_t, 72> padding{};
    padding[0] = 0x80;
    const std::size_t pad = (block_used_ < 56) ? 56 - block_used_ : 120 - block_used_;
    for (std::size_t i = 0; i < 8; ++i) padding[pad + i] = static_cast<std::uint8_t>(bit_length >> (56 - 8 * i));
    const std::uint64_t counted = total_bytes_;
    update(std::span(padding.data(), pad + 8));
    total_bytes_ = counted;
    std::array<std::uint8_t, 20> digest{};
    for (std::size_t i = 0; i < 5; ++i) {
        for (std::size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(h_[i] >> (24 - 8 * j));
    }
    return hex_encode(digest);
}

std::string sha256_hex(std::string_view bytes) {
    Sha256Hasher hasher;
    hasher.update(bytes);
    return hasher.finish_hex();
}

std::string sha1_hex(std::string_view bytes) {
    Sha1Hasher hasher;
    hasher.update(bytes);
    return hasher.finish_hex();
}

Sha1Hasher git_blob_hasher(std::uint64_t size) {
    Sha1Hasher hasher;
    const std::string header = "blob " + std::to_string(size);
    hasher.update(header);
    hasher.update(std::string_view("\0", 1));
    return hasher;
}

}  // namespace vantorel::common
