// Scalar-by-scalar reading of UTF-8 text, its compatibility form, and the character tests that the
// index's scanners share. Pure; safe from any thread.
#pragma once

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string_view>

namespace vantorel::store::detail {

// Calls `visit(scalar, bytes)` for each scalar value of the text in order. An ill-formed
// sequence is visited once as U+FFFD with its own bytes, so copying the bytes through keeps
// the text byte for byte.
template <typename Visit>
void for_each_scalar(std::string_view text, Visit&& visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t at = 0;
    while (at < length) {
        const std::int64_t start = at;
        UChar32 scalar = 0;
        U8_NEXT(bytes, at, length, scalar);
        visit(scalar < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(scalar),
              text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
}

// The text in NFKC, so that full-width, ligature and other compatibility forms compare as their
// plain letters; the text as it is when ICU cannot normalise it.
inline icu::UnicodeString compatibility_form(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    icu::UnicodeString normalised = U_SUCCESS(status) ? nfkc->normalize(source, status) : source;
    if (U_FAILURE(status)) normalised = source;
    return normalised;
}

// Chinese and Japanese characters that the full-text index writes as overlapping pairs.
constexpr bool is_index_run_character(char32_t c) {
    return (c >= 0x3005 && c <= 0x3007) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FA1F);
}

inline bool is_white_space(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

constexpr bool is_ascii_alphanumeric(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace vantorel::store::detail
