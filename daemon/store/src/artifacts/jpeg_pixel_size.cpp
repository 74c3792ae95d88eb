#include "vantorel/store/artifacts/jpeg_pixel_size.hpp"

namespace vantorel::store {

namespace {

bool is_start_of_frame(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::uint32_t big_endian_16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return (static_cast<std::uint32_t>(bytes[offset]) << 8) | bytes[offset + 1];
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_pixel_size(std::span<const std::uint8_t> jpeg) {
    if (jpeg.size() < 11 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
    std::size_t offset = 2;
    while (offset + 8 < jpeg.size()) {
        if (jpeg[offset] != 0xFF) {
            offset += 1;
            continue;
        }
        const std::uint8_t marker = jpeg[offset + 1];
        if (marker == 0x00 || marker == 0xFF) {
            offset += 1;
        } else if (marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7)) {
            offset += 2;
        } else {
            const std::uint32_t length = big_endian_16(jpeg, offset + 2);
            if (length < 2) return std::nullopt;
            if (is_start_of_frame(marker)) {
                const std::uint32_t height = big_endian_16(jpeg, offset + 5) & ~1U;
                const std::uint32_t width = big_endian_16(jpeg, offset + 7) & ~1U;
                if (width < 16 || height < 16) return std::nullopt;
                return std::pair{width, height};
            }
            offset += 2 + length;
        }
    }
    return std::nullopt;
}

}  // namespace vantorel::store
