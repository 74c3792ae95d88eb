#include "vantorel/common/uuid.hpp"

#include <sodium.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "vantorel/common/hex.hpp"

namespace vantorel::common {

namespace {

constexpr std::uint64_t rand_a_limit = std::uint64_t{1} << 12;
constexpr std::uint64_t rand_b_limit = std::uint64_t{1} << 62;

std::uint64_t random_u64() noexcept {
    std::uint64_t value = 0;
    randombytes_buf(&value, sizeof value);
    return value;
}

// The 74 bits after the version and variant fields (rand_a then rand_b) act as one counter
// that is seeded randomly in each new millisecond and advanced by a random step otherwise,
// which keeps ids strictly increasing without making them guessable from their neighbours.
class UuidV7Generator {
public:
    UuidV7Generator() {
        // Fails only when the system offers no random source at all; ids must not be made then.
        if (sodium_init() < 0) {
            std::abort();
        }
    }

    std::array<std::uint8_t, 16> next() {
        const std::lock_guard lock(mutex_);
        const std::int64_t now_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        if (now_ms > last_ms_) {
            last_ms_ = now_ms;
            reseed();
        } else {
            advance();
        }
        return layout();
    }

private:
    void reseed() noexcept {
        // The top bit of rand_a starts clear, leaving room for at least 2^73 steps per millisecond.
        rand_a_ = random_u64() % (rand_a_limit / 2);
        rand_b_ = random_u64() % rand_b_limit;
    }

    void advance() noexcept {
        rand_b_ += 1 + (random_u64() & 0xffffffffU);
        if (rand_b_ >= rand_b_limit) {
            rand_b_ -= rand_b_limit;
            ++rand_a_;
        }
        if (rand_a_ >= rand_a_limit) {
            // The counter ran out within one millisecond: borrow the next millisecond.
            ++last_ms_;
            reseed();
        }
    }

    std::array<std::uint8_t, 16> layout() const noexcept {
        std::array<std::uint8_t, 16> bytes{};
        const auto ms = static_cast<std::uint64_t>(last_ms_);
        for (int i = 0; i < 6; ++i) {
            bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ms >> (40 - 8 * i));
        }
        bytes[6] = static_cast<std::uint8_t>(0x70 | (rand_a_ >> 8));
        bytes[7] = static_cast<std::uint8_t>(rand_a_);
        bytes[8] = static_cast<std::uint8_t>(0x80 | (rand_b_ >> 56));
        for (int i = 9; i < 16; ++i) {
            bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(rand_b_ >> (8 * (15 - i)));
        }
        return bytes;
    }

    std::mutex mutex_;
    // Millisecond of the last id; never decreases, even when the wall clock steps back.
    std::int64_t last_ms_ = 0;
    std::uint64_t rand_a_ = 0;
    std::uint64_t rand_b_ = 0;
};

std::string canonical_text(const std::array<std::uint8_t, 16>& bytes) {
    const std::string digits = hex_encode(bytes);
    std::string text;
    text.reserve(36);
    text.append(digits, 0, 8).append(1, '-');
    text.append(digits, 8, 4).append(1, '-');
    text.append(digits, 12, 4).append(1, '-');
    text.append(digits, 16, 4).append(1, '-');
    text.append(digits, 20, 12);
    return text;
}

}  // namespace

std::string new_uuid_v7() {
    static UuidV7Generator generator;
    return canonical_text(generator.next());
}

bool is_canonical_uuid(std::string_view text) noexcept {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hyphen_position = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_position ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

}  // namespace vantorel::common
