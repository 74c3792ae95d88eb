// Byte vectors from text and from secure buffers, to compare with what the byte APIs return.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "vantorel/common/secure_buffer.hpp"

namespace vantorel::test_support {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// A copy of the buffer's bytes (a test's own, so it need not be zeroed).
inline std::vector<std::uint8_t> bytes_of(const common::SecureBuffer& buffer) {
    return {buffer.span().begin(), buffer.span().end()};
}

}  // namespace vantorel::test_support
