#include "vantorel/store/search/line_dedup.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>

#include "vantorel/common/utf8.hpp"
#include "vantorel/store/search/line_keys.hpp"

namespace vantorel::store {

namespace {

constexpr std::size_t kPrefixChars = 12;

// canonical, then the full lower-case mapping; as scalars, for the prefix walk.
std::u32string comparison_form(std::string_view text) {
    icu::UnicodeString lowered = icu::UnicodeString::fromUTF8(canonical(text));
    lowered.toLower(icu::Locale::getRoot());
    std::u32string scalars;
    for (std::int32_t i = 0; i < lowered.length(); i = lowered.moveIndex32(i, 1)) {
        scalars.push_back(static_cast<char32_t>(lowered.char32At(i)));
    }
    return scalars;
}

std::string utf8_of(std::u32string_view scalars) {
    std::string out;
    icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(scalars.data()),
                                  static_cast<std::int32_t>(scalars.size()))
        .toUTF8String(out);
    return out;
}

}  // namespace

void LineDedup::count(std::size_t index) {
    if (counts_[index] < std::numeric_limits<std::uint32_t>::max()) ++counts_[index];
}

std::optional<std::size_t> LineDedup::observe(std::string_view raw_line) {
    std::string line = normalise_line(raw_line);
    if (common::count_scalars(line) < 2) return std::nullopt;
    std::string key = dedup_key(line);
    if (const auto known = by_key_.find(key); known != by_key_.end()) {
        count(known->second);
        return std::nullopt;
    }
    const std::u32string compared = comparison_form(line);
    std::string prefix = utf8_of(std::u32string_view(compared).substr(0, kPrefixChars));
    if (const auto near = by_prefix_.find(prefix); near != by_prefix_.end() && near->second < lines_.size()) {
        const std::size_t index = near->second;
        const std::u32string entry = comparison_form(lines_[index]);
        const auto [at, _] = std::mismatch(compared.begin(), compared.end(), entry.begin(), entry.end());
        const auto common = static_cast<std::size_t>(at - compared.begin());
        if (10 * common >= 8 * std::min(compared.size(), entry.size())) {
            if (common::count_scalars(line) > common::count_scalars(lines_[index])) lines_[index] = std::move(line);
            count(index);
            by_key_.emplace(std::move(key), index);
            return std::nullopt;
        }
    }
    const std::size_t index = lines_.size();
    lines_.push_back(std::move(line));
    counts_.push_back(1);
    by_key_.emplace(std::move(key), index);
    by_prefix_.try_emplace(std::move(prefix), index);
    return index;
}

}  // namespace vantorel::store
