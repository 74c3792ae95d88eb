// Cutting a text to a token budget (by `estimate_tokens`), keeping its head, preferring whole
// lines, and saying in the text itself how much was cut. Every tool result travels this way.
// Threading: pure; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel::harness {

struct Truncated {
    // The cut marker is appended when anything was cut.
    std::string text;
    std::size_t dropped_lines = 0;
    std::size_t dropped_tokens = 0;
    bool truncated = false;
    bool operator==(const Truncated&) const = default;
};

// The longest prefix of whole characters whose estimate is within the budget.
[[nodiscard]] std::string_view take_tokens(std::string_view text, std::size_t budget) noexcept;

[[nodiscard]] Truncated truncate_head(std::string_view text, std::size_t budget);

}  // namespace vantorel::harness
