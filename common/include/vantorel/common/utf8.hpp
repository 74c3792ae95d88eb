// UTF-8 text helpers: validation, lossy decoding, and counting, shortening and trimming by
// Unicode scalar values and by user-perceived characters (extended grapheme clusters, ICU).
// The counting and shortening functions treat each ill-formed sequence as one character,
// the way decode_utf8_lossy would show it (one U+FFFD per maximal ill-formed subpart), and
// shorten only at character boundaries, so a prefix of valid text is always valid.
// Threading: all functions are safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vantorel::common {

[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;
[[nodiscard]] bool is_valid_utf8(std::span<const std::uint8_t> bytes) noexcept;

// Replaces every maximal ill-formed subpart by U+FFFD (the Unicode "best practice").
[[nodiscard]] std::string decode_utf8_lossy(std::string_view bytes);
[[nodiscard]] std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes);

// One step through UTF-8 from byte `at` (below text.size()): a well-formed scalar, or one
// maximal ill-formed subpart (valid false, scalar 0), the way decode_utf8_lossy steps.
struct Utf8Step {
    char32_t scalar;
    std::size_t length;
    bool valid;
};
[[nodiscard]] Utf8Step next_utf8_step(std::string_view text, std::size_t at) noexcept;

[[nodiscard]] std::size_t count_scalars(std::string_view text) noexcept;
// The longest prefix holding at most max_scalars scalar values.
[[nodiscard]] std::string_view truncate_scalars(std::string_view text, std::size_t max_scalars) noexcept;

[[nodiscard]] std::size_t count_graphemes(std::string_view text);
// The longest prefix holding at most max_graphemes extended grapheme clusters.
[[nodiscard]] std::string_view truncate_graphemes(std::string_view text, std::size_t max_graphemes);

// Removes leading and trailing characters with the Unicode White_Space property.
[[nodiscard]] std::string_view trim_white_space(std::string_view text) noexcept;

}  // namespace vantorel::common
