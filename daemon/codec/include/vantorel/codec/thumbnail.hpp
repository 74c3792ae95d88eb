// Small JPEG thumbnails of stills: the longer side scaled down to at most `max_edge` pixels with
// an integer box filter (never enlarged), re-encoded at quality 62 with 4:2:0 chroma.
// Stateless; safe to call from any thread. Every pixel buffer is wiped before it is released.
#pragma once

#include <cstdint>
#include <span>

#include "vantorel/codec/codec_error.hpp"
#include "vantorel/codec/rgb_still.hpp"
#include "vantorel/common/secure_buffer.hpp"

namespace vantorel::codec {

inline constexpr std::uint32_t kDefaultThumbnailEdge = 360;

[[nodiscard]] CodecResult<common::SecureBuffer> still_thumbnail(std::span<const std::uint8_t> jpeg,
                                                                std::uint32_t max_edge);
// The same of a still already decoded, which its AV1 frame is made from too.
[[nodiscard]] CodecResult<common::SecureBuffer> still_thumbnail(const RgbStill& still, std::uint32_t max_edge);

}  // namespace vantorel::codec
