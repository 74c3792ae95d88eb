// Integer arithmetic that stops at the ends of its type's range instead of wrapping: instants
// and durations in milliseconds, byte totals of files and downloads.
#pragma once

#include <concepts>
#include <limits>

namespace vantorel::common {

template <std::integral T>
[[nodiscard]] constexpr T saturating_add(T a, T b) noexcept {
    T sum{};
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    if constexpr (std::is_signed_v<T>) {
        if (b < 0) return std::numeric_limits<T>::min();
    }
    return std::numeric_limits<T>::max();
}

template <std::integral T>
[[nodiscard]] constexpr T saturating_sub(T a, T b) noexcept {
    T difference{};
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    if constexpr (std::is_signed_v<T>) {
        if (b < 0) return std::numeric_limits<T>::max();
    }
    return std::numeric_limits<T>::min();
}

}  // namespace vantorel::common
