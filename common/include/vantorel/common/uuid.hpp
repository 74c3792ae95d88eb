// UUID version 7 identifiers (48-bit Unix milliseconds, then random bits) as canonical
// lower-case hyphenated text of 36 characters. Within one process the ids are strictly
// increasing: ids made in the same millisecond, or while the clock steps back, still sort
// (as text and as bytes) in the order they were made.
// Threading: new_uuid_v7 is safe to call from any thread; the rest is pure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::common {

// A UUID's 16 bytes, most significant first, and its canonical text.
using UuidBytes = std::array<std::uint8_t, 16>;
using UuidText = std::array<char, 36>;

[[nodiscard]] std::string new_uuid_v7();

// True for exactly 8-4-4-4-12 lower-case hexadecimal digits joined by hyphens.
[[nodiscard]] bool is_canonical_uuid(std::string_view text) noexcept;

// The canonical text of `bytes`, and back: nothing for text that is not canonical.
[[nodiscard]] UuidText uuid_text(const UuidBytes& bytes) noexcept;
[[nodiscard]] std::optional<UuidBytes> uuid_bytes(std::string_view text) noexcept;

}  // namespace vantorel::common
