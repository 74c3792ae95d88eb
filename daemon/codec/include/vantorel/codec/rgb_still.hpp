// A JPEG still decoded to interleaved 8-bit RGB (rows of width*3 bytes, top row first), and the
// baseline JPEG encoder for such pictures. The pixel buffer is wiped when it is released.
// Stateless; safe to call from any thread.
#pragma once

#include <cstdint>
#include <span>

#include "vantorel/codec/codec_error.hpp"
#include "vantorel/common/secure_buffer.hpp"

namespace vantorel::codec {

struct RgbStill {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    common::SecureBuffer rgb;
};

// Refuses pictures wider or higher than 16384 pixels before allocating for them.
[[nodiscard]] CodecResult<RgbStill> decode_jpeg_rgb(std::span<const std::uint8_t> jpeg);

// Baseline JPEG with 4:2:0 chroma and the standard Huffman tables.
[[nodiscard]] CodecResult<common::SecureBuffer> encode_jpeg_rgb(const RgbStill& still, int quality);

}  // namespace vantorel::codec
