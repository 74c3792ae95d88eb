// UUID version 7 identifiers (48-bit Unix milliseconds, then random bits) as canonical
// lower-case hyphenated text of 36 characters. Within one process the ids are strictly
// increasing: ids made in the same millisecond, or while the clock steps back, still sort
// (as text and as bytes) in the order they were made.
// Threading: new_uuid_v7 is safe to call from any thread; is_canonical_uuid is pure.
#pragma once

#include <string>
#include <string_view>

namespace vantorel::common {

[[nodiscard]] std::string new_uuid_v7();

// True for exactly 8-4-4-4-12 lower-case hexadecimal digits joined by hyphens.
[[nodiscard]] bool is_canonical_uuid(std::string_view text) noexcept;

}  // namespace vantorel::common
