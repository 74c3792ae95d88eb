// Sizes written into 32-bit container and encoder fields: a larger value stops at the field's
// maximum instead of wrapping.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace vantorel::codec {

[[nodiscard]] inline std::uint32_t clamp_u32(std::size_t value) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace vantorel::codec
