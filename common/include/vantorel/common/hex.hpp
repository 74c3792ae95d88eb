// Hexadecimal text of bytes: encoding always writes two lower-case digits per byte;
// decoding accepts lower- and upper-case digits and nothing else (no prefix, no spaces).
// Threading: pure functions, safe to call from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/common/secure_buffer.hpp"

namespace vantorel::common {

enum class HexError {
    OddLength,
    InvalidDigit,
};

[[nodiscard]] std::string_view hex_error_text(HexError error) noexcept;

[[nodiscard]] std::string hex_encode(std::span<const std::uint8_t> bytes);
// For key material that must not linger in an ordinary string (e.g. a raw SQLCipher key).
[[nodiscard]] SecureString hex_encode_secure(std::span<const std::uint8_t> bytes);

[[nodiscard]] std::expected<std::vector<std::uint8_t>, HexError> hex_decode(std::string_view text);
[[nodiscard]] std::expected<SecureBuffer, HexError> hex_decode_secure(std::string_view text);

}  // namespace vantorel::common
