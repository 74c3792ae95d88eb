// Enumerations that travel as fixed texts: each declares its table of cases and texts once
// (WireNames), and rawValue / fromRawValue read that table both ways.
// Threading: constant tables; safe from any thread.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace vantorel::recall_client {

// Specialised by each enumeration: `static constexpr std::array<std::pair<E, std::string_view>, N> table`.
template <class E>
struct WireNames;

template <class E>
[[nodiscard]] constexpr std::string_view rawValue(E value) noexcept {
    for (const auto& [item, name] : WireNames<E>::table) {
        if (item == value) return name;
    }
    return {};
}

// The case whose text is exactly `text` (case-sensitive); nothing for any other text.
template <class E>
[[nodiscard]] constexpr std::optional<E> fromRawValue(std::string_view text) noexcept {
    for (const auto& [item, name] : WireNames<E>::table) {
        if (name == text) return item;
    }
    return std::nullopt;
}

// Every case in declaration order.
template <class E>
[[nodiscard]] constexpr auto allCases() noexcept {
    std::array<E, WireNames<E>::table.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i) cases[i] = WireNames<E>::table[i].first;
    return cases;
}

}  // namespace vantorel::recall_client
