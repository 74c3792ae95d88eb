// Comparison form of texts for the private-browsing markers: case, diacritics and character
// width folded, then lower-cased, so "Navigation privée" and a full-width "ＩＮＣＯＧＮＩＴＯ"
// compare equal to markers written plainly. Ill-formed UTF-8 is read as U+FFFD.
// Threading: safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vantorel::browser_privacy {

[[nodiscard]] std::string normalized_for_comparison(std::string_view text);

// Only the Unicode alphabetic characters of a text, in order.
[[nodiscard]] std::string letters_only(std::string_view text);

[[nodiscard]] bool contains_white_space(std::string_view text);

}  // namespace vantorel::browser_privacy
