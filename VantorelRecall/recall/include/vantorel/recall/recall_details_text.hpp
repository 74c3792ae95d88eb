// The texts of the details pages: the one-row previews of the captured text, the text a page
// shows, copies and opens, and the accessibility snapshot rendered for reading (pretty JSON with
// sorted keys, or the bytes as text when they are not a JSON object or array).
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorel::recall::RecallDetailsText {

inline constexpr std::size_t previewGraphemes = 80;

// The trimmed text, or the empty text when nothing is left; longer than 80 user-perceived
// characters it is cut there and ends with "…".
std::string preview(const std::optional<std::string>& text, std::string_view emptyText);
// The trimmed text when something is left after trimming, else none.
std::optional<std::string> content(const std::optional<std::string>& text);
// One member or element per line, two-space indents, keys sorted, "/" written "\/"; bytes that are
// not a JSON object or array come back as text with invalid UTF-8 replaced.
std::string accessibilitySnapshot(std::span<const std::uint8_t> bytes);

}  // namespace vantorel::recall::RecallDetailsText
