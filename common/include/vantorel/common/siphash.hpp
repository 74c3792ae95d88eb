// SipHash, the keyed 64-bit hash of Aumasson and Bernstein, with the number of compression and
// finalisation rounds as parameters. The system hashes with SipHash-1-3 (`SipHasher13`), whose
// values are stored (digest fingerprints), so its output must never change between builds.
// Threading: a hasher is a plain value used by one thread; the functions are pure.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vantorel::common {

template <int CompressionRounds, int FinalisationRounds>
class SipHasher {
public:
    SipHasher(std::uint64_t key0, std::uint64_t key1) noexcept
        : v0_(key0 ^ 0x736f6d6570736575ULL),
          v1_(key1 ^ 0x646f72616e646f6dULL),
          v2_(key0 ^ 0x6c7967656e657261ULL),
          v3_(key1 ^ 0x7465646279746573ULL) {}

    SipHasher& update(std::span<const std::uint8_t> bytes) noexcept {
        for (const std::uint8_t byte : bytes) {
            tail_ |= static_cast<std::uint64_t>(byte) << (8 * (length_ % 8));
            ++length_;
            if (length_ % 8 == 0) {
                compress(tail_);
                tail_ = 0;
            }
        }
        return *this;
    }

    SipHasher& update(std::string_view bytes) noexcept {
        return update(std::span{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    }

    SipHasher& update_u64_le(std::uint64_t value) noexcept {
        std::array<std::uint8_t, 8> bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
        return update(bytes);
    }

    SipHasher& update_u32_le(std::uint32_t value) noexcept {
        std::array<std::uint8_t, 4> bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
        return update(bytes);
    }

    // The hash of everything given so far; the hasher is left unchanged.
    [[nodiscard]] std::uint64_t finish() const noexcept {
        SipHasher state = *this;
        state.compress(state.tail_ | (static_cast<std::uint64_t>(state.length_ & 0xff) << 56));
        state.v2_ ^= 0xff;
        for (int i = 0; i < FinalisationRounds; ++i) state.round();
        return state.v0_ ^ state.v1_ ^ state.v2_ ^ state.v3_;
    }

private:
    void compress(std::uint64_t word) noexcept {
        v3_ ^= word;
        for (int i = 0; i < CompressionRounds; ++i) round();
        v0_ ^= word;
    }

    void round() noexcept {
        v0_ += v1_;
        v1_ = std::rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = std::rotl(v0_, 32);
        v2_ += v3_;
        v3_ = std::rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = std::rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = std::rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = std::rotl(v2_, 32);
    }

    std::uint64_t v0_, v1_, v2_, v3_;
    // The bytes of the word not yet compressed, little-endian, and the total length so far.
    std::uint64_t tail_ = 0;
    std::uint64_t length_ = 0;
};

using SipHasher13 = SipHasher<1, 3>;

}  // namespace vantorel::common
