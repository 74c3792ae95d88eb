// ASCII-only lower-casing for names the protocols compare without regard to case (schemes,
// hosts, model ids); other bytes pass unchanged.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace vantorel::models::detail {

[[nodiscard]] inline std::string ascii_lowercase(std::string_view text) {
    std::string lowered(text);
    std::ranges::transform(lowered, lowered.begin(),
                           [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return lowered;
}

}  // namespace vantorel::models::detail
