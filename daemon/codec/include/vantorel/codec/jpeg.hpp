// JPEG stills to the 8-bit I420 pictures the AV1 encoder takes: sizes rounded down to even by
// dropping the last column and row, integer BT.601 limited range, chroma from the top-left pixel
// of each 2x2 block. Stateless; safe to call from any thread. The decoded pixels are wiped
// before they are released, and so is the returned picture.
#pragma once

#include <cstdint>
#include <span>

#include "vantorel/codec/codec_error.hpp"
#include "vantorel/codec/rgb_still.hpp"
#include "vantorel/common/secure_buffer.hpp"

namespace vantorel::codec {

struct I420Image {
    // Both even and at least 16.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // width*height*3/2 bytes: Y, then Cb, then Cr, without padding.
    common::SecureBuffer data;
};

[[nodiscard]] CodecResult<I420Image> jpeg_to_i420(std::span<const std::uint8_t> jpeg);
// The same of a still already decoded, which its thumbnail is made from too.
[[nodiscard]] CodecResult<I420Image> rgb_to_i420(const RgbStill& still);

}  // namespace vantorel::codec
