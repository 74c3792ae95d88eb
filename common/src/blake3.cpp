#include "vantorel/common/blake3.hpp"

#include <sodium.h>

namespace vantorel::common {

Blake3Hasher::Blake3Hasher() noexcept {
    blake3_hasher_init(&state_);
}

Blake3Hasher Blake3Hasher::deriving_key(std::string_view context) noexcept {
    Blake3Hasher hasher;
    blake3_hasher_init_derive_key_raw(&hasher.state_, context.data(), context.size());
    return hasher;
}

Blake3Hasher::~Blake3Hasher() {
    sodium_memzero(&state_, sizeof state_);
}

void Blake3Hasher::update(std::span<const std::uint8_t> bytes) noexcept {
    blake3_hasher_update(&state_, bytes.data(), bytes.size());
}

void Blake3Hasher::update(std::string_view text) noexcept {
    blake3_hasher_update(&state_, text.data(), text.size());
}

void Blake3Hasher::finalize(std::span<std::uint8_t> out) const noexcept {
    blake3_hasher_finalize(&state_, out.data(), out.size());
}

Blake3Hash Blake3Hasher::finalize() const noexcept {
    Blake3Hash hash;
    finalize(hash);
    return hash;
}

Blake3Hash blake3_hash(std::span<const std::uint8_t> bytes) noexcept {
    Blake3Hasher hasher;
    hasher.update(bytes);
    return hasher.finalize();
}

void blake3_derive_key(std::string_view context, std::span<const std::uint8_t> material,
                       std::span<std::uint8_t> out) noexcept {
    Blake3Hasher hasher = Blake3Hasher::deriving_key(context);
    hasher.update(material);
    hasher.finalize(out);
}

}  // namespace vantorel::common
