#include "vantorel/store/search/tokenize.hpp"

#include <algorithm>

#include "search/unicode_scan.hpp"

namespace vantorel::store {

namespace {

constexpr std::string_view kWordJoiners = "-./:_";

bool is_word_joiner(char32_t c) {
    return c < 0x80 && kWordJoiners.find(static_cast<char>(c)) != std::string_view::npos;
}

// Unlike the full-text index, Hangul syllables count and a lone character gives no token.
constexpr bool is_token_run_character(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF);
}

bool is_ascii_alphanumeric_byte(char c) {
    return detail::is_ascii_alphanumeric(static_cast<unsigned char>(c));
}

void flush_ascii(std::string& word, std::vector<std::string>& tokens) {
    const auto first = std::ranges::find_if(word, is_ascii_alphanumeric_byte);
    const auto last = std::find_if(word.rbegin(), word.rend(), is_ascii_alphanumeric_byte).base();
    if (first < last) {
        const std::string_view trimmed(first, last);
        const bool has_non_digit = std::ranges::any_of(trimmed, [](char c) { return c < '0' || c > '9'; });
        if (trimmed.size() >= 2 && trimmed.size() <= 32 && has_non_digit) tokens.emplace_back(trimmed);
    }
    word.clear();
}

}  // namespace

std::vector<std::string> tokenize(std::string_view line) {
    std::vector<std::string> tokens;
    std::string word;
    // Empty when the previous character was no run character.
    std::string_view previous_run_character;
    detail::for_each_scalar(line, [&](char32_t c, std::string_view bytes) {
        if (detail::is_ascii_alphanumeric(c)) {
            word.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
            previous_run_character = {};
            return;
        }
        if (is_word_joiner(c) && !word.empty()) {
            word.push_back(static_cast<char>(c));
            previous_run_character = {};
            return;
        }
        flush_ascii(word, tokens);
        if (!is_token_run_character(c)) {
            previous_run_character = {};
            return;
        }
        if (!previous_run_character.empty()) tokens.push_back(std::string(previous_run_character).append(bytes));
        previous_run_character = bytes;
    });
    flush_ascii(word, tokens);
    return tokens;
}

bool is_identifier_like(std::string_view text) {
    std::size_t characters = 0;
    bool has_letter = false;
    bool has_digit = false;
    bool has_joiner = false;
    detail::for_each_scalar(text, [&](char32_t c, std::string_view) {
        ++characters;
        has_letter = has_letter || ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        has_digit = has_digit || (c >= '0' && c <= '9');
        has_joiner = has_joiner || is_word_joiner(c);
    });
    if (characters < 4 || characters > 32 || !has_letter) return false;
    if (has_digit && has_joiner) return true;
    if (text.find('/') != std::string_view::npos) return true;
    return has_joiner && characters > 7;
}

}  // namespace vantorel::store
