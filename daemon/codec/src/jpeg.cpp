#include "vantorel/codec/jpeg.hpp"

#include "vantorel/codec/rgb_still.hpp"

namespace vantorel::codec {

CodecResult<I420Image> jpeg_to_i420(std::span<const std::uint8_t> jpeg) {
    auto decoded = decode_jpeg_rgb(jpeg);
    if (!decoded) return std::unexpected(decoded.error());
    return rgb_to_i420(*decoded);
}

CodecResult<I420Image> rgb_to_i420(const RgbStill& decoded) {
    const std::size_t w = decoded.width;
    const std::size_t h = decoded.height;
    if (w < 16 || h < 16) return std::unexpected(CodecError::InvalidDimensions{decoded.width, decoded.height});

    const std::size_t width = w & ~std::size_t{1};
    const std::size_t height = h & ~std::size_t{1};
    I420Image image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                    common::SecureBuffer(width * height + (width * height) / 2)};
    std::uint8_t* const y_plane = image.data.data();
    std::uint8_t* const cb_plane = y_plane + width * height;
    std::uint8_t* const cr_plane = cb_plane + (width / 2) * (height / 2);
    const std::uint8_t* const rgb = decoded.rgb.data();
    for (std::size_t y = 0; y < height; ++y) {
        // The source stride is the decoded width, so a dropped last column does not shift the rows.
        const std::uint8_t* pixel = rgb + y * w * 3;
        for (std::size_t x = 0; x < width; ++x, pixel += 3) {
            const int r = pixel[0];
            const int g = pixel[1];
            const int b = pixel[2];
            y_plane[y * width + x] = static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
            if ((x | y) % 2 == 0) {
                const std::size_t c = (y / 2) * (width / 2) + x / 2;
                cb_plane[c] = static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
                cr_plane[c] = static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
            }
        }
    }
    return image;
}

}  // namespace vantorel::codec
