// The text of a window property in each encoding X11 allows for text (ICCCM): STRING (ISO
// Latin-1), COMPOUND_TEXT (ISO 2022 with the X consortium's extended segments) and UTF8_STRING,
// as UTF-8. Text that cannot be read is replaced character by character with U+FFFD, so a title
// is never lost for one bad byte. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vantorel::screen {

enum class TextEncoding : std::uint8_t { String, CompoundText, Utf8String };

[[nodiscard]] std::string decode_text_property(std::span<const std::uint8_t> bytes, TextEncoding encoding);

}  // namespace vantorel::screen
