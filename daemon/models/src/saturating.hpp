// Byte totals of downloads and folders stop at the largest 64-bit value instead of wrapping.
#pragma once

#include <cstdint>
#include <limits>

namespace vantorel::models {

[[nodiscard]] constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    return (a > std::numeric_limits<std::uint64_t>::max() - b) ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace vantorel::models
