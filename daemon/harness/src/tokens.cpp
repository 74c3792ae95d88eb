#include "vantorel/harness/tokens.hpp"

#include <array>
#include <utility>

#include "vantorel/common/utf8.hpp"

namespace vantorel::harness {

namespace {

constexpr std::array<std::pair<char32_t, char32_t>, 8> kWideRanges = {{
    {0x3000, 0x303F},    // CJK symbols and punctuation
    {0x3040, 0x30FF},    // Hiragana and Katakana
    {0x3400, 0x4DBF},    // CJK unified ideographs extension A
    {0x4E00, 0x9FFF},    // CJK unified ideographs
    {0xAC00, 0xD7AF},    // Hangul syllables
    {0xF900, 0xFAFF},    // CJK compatibility ideographs
    {0xFF00, 0xFFEF},    // halfwidth and fullwidth forms
    {0x20000, 0x2FA1F},  // supplementary ideographic planes
}};

}  // namespace

bool is_wide_scalar(char32_t scalar) noexcept {
    for (const auto& [low, high] : kWideRanges) {
        if (scalar >= low && scalar <= high) return true;
    }
    return false;
}

std::size_t estimate_tokens(std::string_view text) noexcept {
    TokenTally tally;
    for (std::size_t at = 0; at < text.size();) {
        const auto step = common::next_utf8_step(text, at);
        tally.add(step.scalar);
        at += step.length;
    }
    return tally.tokens();
}

}  // namespace vantorel::harness
