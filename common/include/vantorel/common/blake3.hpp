// BLAKE3 hashing in the two modes the system uses (plain hash, key derivation), over the
// official C implementation with its run-time choice of SIMD code.
// Threading: the free functions are safe from any thread; a Blake3Hasher is a plain value
// used by one thread at a time. A hasher's state (which holds the key material in the
// derive-key mode) is wiped when it is destroyed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "blake3.h"

namespace vantorel::common {

inline constexpr std::size_t blake3_hash_length = 32;

using Blake3Hash = std::array<std::uint8_t, blake3_hash_length>;

class Blake3Hasher {
public:
    Blake3Hasher() noexcept;
    [[nodiscard]] static Blake3Hasher deriving_key(std::string_view context) noexcept;

    Blake3Hasher(const Blake3Hasher&) noexcept = default;
    Blake3Hasher& operator=(const Blake3Hasher&) noexcept = default;
    ~Blake3Hasher();

    void update(std::span<const std::uint8_t> bytes) noexcept;
    void update(std::string_view text) noexcept;
    // Writes out.size() bytes of output (any length; 32 is the standard hash). The hasher
    // stays usable: more input may follow and finalize may be called again.
    void finalize(std::span<std::uint8_t> out) const noexcept;
    [[nodiscard]] Blake3Hash finalize() const noexcept;

private:
    blake3_hasher state_;
};

[[nodiscard]] Blake3Hash blake3_hash(std::span<const std::uint8_t> bytes) noexcept;
// Derives out.size() bytes; pass a SecureBuffer's span to keep the result wiped.
void blake3_derive_key(std::string_view context, std::span<const std::uint8_t> material,
                       std::span<std::uint8_t> out) noexcept;

}  // namespace vantorel::common
