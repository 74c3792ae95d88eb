// ASCII-only case folding for protocol names compared "ignoring ASCII case".
#pragma once

#include <string>
#include <string_view>

namespace vantorel::protocol::detail {

constexpr char fold_ascii(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string fold_ascii(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) c = fold_ascii(c);
    return folded;
}

}  // namespace vantorel::protocol::detail
