// Hexadecimal text of bytes: two lower-case digits per byte.
// Threading: pure functions, safe to call from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "vantorel/common/secure_buffer.hpp"

namespace vantorel::common {

[[nodiscard]] std::string hex_encode(std::span<const std::uint8_t> bytes);
// For key material that must not linger in an ordinary string (e.g. a raw SQLCipher key).
[[nodiscard]] SecureString hex_encode_secure(std::span<const std::uint8_t> bytes);

}  // namespace vantorel::common
