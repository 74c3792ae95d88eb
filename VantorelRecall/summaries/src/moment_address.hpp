// The moment address form shared by the Markdown grammar and the link allow-list.
#pragma once

#include <optional>
#include <string_view>

namespace vantorel::summaries {

inline constexpr std::string_view kMomentAddressPrefix = "vantorel://moment/";

inline bool isMomentIdCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// The id of a moment address at the start of `text`: the longest run of [A-Za-z0-9-] after
// the prefix; nothing without the prefix or without at least one such character.
inline std::optional<std::string_view> momentAddressId(std::string_view text) {
    if (!text.starts_with(kMomentAddressPrefix)) {
        return std::nullopt;
    }
    text.remove_prefix(kMomentAddressPrefix.size());
    std::size_t length = 0;
    while (length < text.size() && isMomentIdCharacter(text[length])) {
        ++length;
    }
    return length == 0 ? std::nullopt : std::optional(text.substr(0, length));
}

}  // namespace vantorel::summaries
