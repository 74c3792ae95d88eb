#include "vantorel/store/search/line_keys.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <vector>

#include "search/unicode_scan.hpp"

namespace vantorel::store {

namespace {

constexpr std::size_t kDigitFoldingBelowCharacters = 20;

icu::UnicodeString canonical_form(std::string_view text) {
    const icu::UnicodeString normalised = detail::compatibility_form(text);

    std::vector<UChar32> scalars;
    for (std::int32_t i = 0; i < normalised.length(); i = normalised.moveIndex32(i, 1)) {
        scalars.push_back(normalised.char32At(i));
    }
    icu::UnicodeString kept;
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        if (scalars[i] == ' ') {
            const bool between_words = i > 0 && i + 1 < scalars.size() &&
                                       detail::is_ascii_alphanumeric(static_cast<char32_t>(scalars[i - 1])) &&
                                       detail::is_ascii_alphanumeric(static_cast<char32_t>(scalars[i + 1]));
            if (!between_words) continue;
        }
        kept.append(scalars[i]);
    }
    return kept;
}

}  // namespace

std::string canonical(std::string_view text) {
    std::string out;
    canonical_form(text).toUTF8String(out);
    return out;
}

std::string normalise_line(std::string_view line) {
    std::string normalised;
    normalised.reserve(line.size());
    detail::for_each_scalar(line, [&](char32_t c, std::string_view bytes) {
        if (!detail::is_white_space(c)) {
            normalised.append(bytes);
        } else if (!normalised.empty() && normalised.back() != ' ') {
            normalised.push_back(' ');
        }
    });
    if (!normalised.empty() && normalised.back() == ' ') normalised.pop_back();
    return normalised;
}

std::string dedup_key(std::string_view normalised_line) {
    std::string lowered;
    canonical_form(normalised_line).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
    if (lowered.empty() ||
        static_cast<std::size_t>(icu::UnicodeString::fromUTF8(lowered).countChar32()) >= kDigitFoldingBelowCharacters) {
        return lowered;
    }
    const auto is_digit = [&](std::size_t i) { return lowered[i] >= '0' && lowered[i] <= '9'; };
    std::string key;
    for (std::size_t i = 0; i < lowered.size(); ++i) {
        if (!is_digit(i)) {
            key.push_back(lowered[i]);
        } else if (i == 0 || !is_digit(i - 1)) {
            key.push_back('#');
        }
    }
    return key;
}

}  // namespace vantorel::store
