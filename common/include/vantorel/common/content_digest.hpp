// Content digests that files from the model hub are checked against: SHA-256 (over libsodium)
// and SHA-1, which the hub's git object ids use (a blob id is the SHA-1 of "blob <size>\0"
// followed by the content). SHA-1 is kept here only to match those published ids; it is not a
// security boundary of its own (downloads of large files are checked by SHA-256).
// Threading: hashers are plain values used by one thread at a time; free functions are pure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

namespace vantorel::common {

class Sha256Hasher {
public:
    Sha256Hasher() noexcept;
    void update(std::span<const std::uint8_t> bytes) noexcept;
    void update(std::string_view text) noexcept;
    // 64 lower-case hexadecimal digits; the hasher is spent afterwards.
    [[nodiscard]] std::string finish_hex() noexcept;

private:
    crypto_hash_sha256_state state_;
};

class Sha1Hasher {
public:
    void update(std::span<const std::uint8_t> bytes) noexcept;
    void update(std::string_view text) noexcept;
    // 40 lower-case hexadecimal digits; the hasher is spent afterwards.
    [[nodiscard]] std::string finish_hex() noexcept;

private:
    void compress(const std::uint8_t* block) noexcept;

    std::array<std::uint32_t, 5> h_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    std::array<std::uint8_t, 64> block_{};
    std::size_t block_used_ = 0;
    std::uint64_t total_bytes_ = 0;
};

[[nodiscard]] std::string sha256_hex(std::string_view bytes);
[[nodiscard]] std::string sha1_hex(std::string_view bytes);
// A hasher already fed the git blob header for content of `size` bytes.
[[nodiscard]] Sha1Hasher git_blob_hasher(std::uint64_t size);

}  // namespace vantorel::common
