// Inputs in the pattern of the reference BLAKE3 test vectors: byte i is i mod 251.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantorel::common::testing {

inline std::vector<std::uint8_t> blake3_pattern(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i % 251);
    }
    return bytes;
}

}  // namespace vantorel::common::testing
