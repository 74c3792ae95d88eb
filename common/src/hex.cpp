#include "vantorel/common/hex.hpp"

namespace vantorel::common {

namespace {

constexpr char lower_digits[] = "0123456789abcdef";

// -1 for a character that is not a hexadecimal digit.
int digit_value(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void encode_into(std::span<const std::uint8_t> bytes, char* out) noexcept {
    for (const std::uint8_t byte : bytes) {
        *out++ = lower_digits[byte >> 4];
        *out++ = lower_digits[byte & 0x0f];
    }
}

// Checks the whole text before writing anything, so a refused text leaves out untouched.
std::expected<void, HexError> decode_into(std::string_view text, std::uint8_t* out) noexcept {
    if (text.size() % 2 != 0) {
        return std::unexpected(HexError::OddLength);
    }
    for (const char c : text) {
        if (digit_value(c) < 0) {
            return std::unexpected(HexError::InvalidDigit);
        }
    }
    for (std::size_t i = 0; i < text.size(); i += 2) {
        *out++ = static_cast<std::uint8_t>(digit_value(text[i]) << 4 | digit_value(text[i + 1]));
    }
    return {};
}

}  // namespace

std::string_view hex_error_text(HexError error) noexcept {
    switch (error) {
        case HexError::OddLength:
            return "hexadecimal text has an odd number of digits";
        case HexError::InvalidDigit:
            return "hexadecimal text holds a character that is not a hexadecimal digit";
    }
    return "invalid hexadecimal text";
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    std::string text(bytes.size() * 2, '\0');
    encode_into(bytes, text.data());
    return text;
}

SecureString hex_encode_secure(std::span<const std::uint8_t> bytes) {
    SecureBuffer text(bytes.size() * 2);
    encode_into(bytes, reinterpret_cast<char*>(text.data()));
    return SecureString(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

std::expected<std::vector<std::uint8_t>, HexError> hex_decode(std::string_view text) {
    std::vector<std::uint8_t> bytes(text.size() / 2);
    if (auto decoded = decode_into(text, bytes.data()); !decoded) {
        return std::unexpected(decoded.error());
    }
    return bytes;
}

std::expected<SecureBuffer, HexError> hex_decode_secure(std::string_view text) {
    SecureBuffer bytes(text.size() / 2);
    if (auto decoded = decode_into(text, bytes.data()); !decoded) {
        return std::unexpected(decoded.error());
    }
    return bytes;
}

}  // namespace vantorel::common
