// The token budget of one agent turn and the share of it that the opening (and the carried-in
// history) may take: the window less the reply reserve and the margin, in one equal part per
// round plus one for the opening, which also gets the remainder.
// Threading: plain values; safe from any thread.
#pragma once

#include <cstdint>

namespace vantorel::harness {

struct Budget {
    std::uint64_t window_tokens = 0;
    std::uint64_t reply_reserve = 0;
    std::uint64_t margin = 0;
    std::uint64_t max_rounds = 0;
    bool operator==(const Budget&) const = default;
};

// window − reply_reserve − margin, each step floored at 0.
[[nodiscard]] std::uint64_t usable_tokens(const Budget& budget) noexcept;
[[nodiscard]] std::uint64_t opening_share(const Budget& budget) noexcept;

}  // namespace vantorel::harness
