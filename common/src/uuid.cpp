#include "vantorel/common/uuid.hpp"

#include <sodium.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "vantorel/common/clock.hpp"
#include "vantorel/common/mutex.hpp"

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

    UuidBytes next() {
        const LockGuard lock(mutex_);
        const std::int64_t now_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(wall_now().time_since_epoch()).count();
        if (now_ms > last_ms_) {
            last_ms_ = now_ms;
            reseed();
        } else {
            advance();
        }
        return layout();
    }

private:
    void reseed() noexcept REQUIRES(mutex_) {
        // The top bit of rand_a starts clear, leaving room for at least 2^73 steps per millisecond.
        rand_a_ = random_u64() % (rand_a_limit / 2);
        rand_b_ = random_u64() % rand_b_limit;
    }

    void advance() noexcept REQUIRES(mutex_) {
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

    UuidBytes layout() const noexcept REQUIRES(mutex_) {
        UuidBytes bytes{};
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

    Mutex mutex_;
    // Millisecond of the last id; never decreases, even when the wall clock steps back.
    std::int64_t last_ms_ GUARDED_BY(mutex_) = 0;
    std::uint64_t rand_a_ GUARDED_BY(mutex_) = 0;
    std::uint64_t rand_b_ GUARDED_BY(mutex_) = 0;
};

// Where the groups of digits meet: a hyphen comes before these bytes.
constexpr bool hyphen_before(std::size_t byte) noexcept {
    return byte == 4 || byte == 6 || byte == 8 || byte == 10;
}

}  // namespace

std::string new_uuid_v7() {
    static UuidV7Generator generator;
    const UuidText text = uuid_text(generator.next());
    return std::string(text.data(), text.size());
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

UuidText uuid_text(const UuidBytes& bytes) noexcept {
    static constexpr char digits[] = "0123456789abcdef";
    UuidText text{};
    std::size_t out = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (hyphen_before(i)) text[out++] = '-';
        text[out++] = digits[bytes[i] >> 4];
        text[out++] = digits[bytes[i] & 0xf];
    }
    return text;
}

std::optional<UuidBytes> uuid_bytes(std::string_view text) noexcept {
    if (!is_canonical_uuid(text)) return std::nullopt;
    const auto value = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
    UuidBytes bytes{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (hyphen_before(i)) ++at;
        bytes[i] = static_cast<std::uint8_t>(value(text[at]) << 4 | value(text[at + 1]));
        at += 2;
    }
    return bytes;
}

}  // namespace vantorel::common
