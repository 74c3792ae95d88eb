#include "vantorel/common/hex.hpp"

namespace vantorel::common {

namespace {

constexpr char lower_digits[] = "0123456789abcdef";

void encode_into(std::span<const std::uint8_t> bytes, char* out) noexcept {
    for (const std::uint8_t byte : bytes) {
        *out++ = lower_digits[byte >> 4];
        *out++ = lower_digits[byte & 0x0f];
    }
}

}  // namespace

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

}  // namespace vantorel::common
