// AV1 closed groups of pictures: a run of I420 frames becomes one AV1 stream whose first frame is
// its only key frame, wrapped in IVF, with the byte position and BLAKE3 hash of every frame.
// Threading: encode_closed_gop runs on the caller's thread and blocks it for the whole encode
// (the library's own work runs on a one-thread pool made for the call); it keeps no state, so
// calls on different threads are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/codec/codec_error.hpp"
#include "vantorel/common/encoded_gop_frame.hpp"
#include "vantorel/common/secure_buffer.hpp"

namespace vantorel::codec {

// The encoder's name in segment rows, pack job payloads and the pack status.
inline constexpr std::string_view kEncoderName = "rav1e";
inline constexpr std::string_view kGopCodec = "av01";

// A borrowed view of one still: I420 without row padding (Y, then Cb, then Cr at half size).
struct GopFrameInput {
    std::string_view moment_id;
    std::int64_t captured_at_ms = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> i420;
};

// Gives frame `index` of a group, asked for in order; the view stays valid until the next call,
// so a caller that decodes each still only when asked holds one picture, not the whole group.
using GopFrameSource = std::function<CodecResult<GopFrameInput>(std::size_t index)>;

using common::EncodedGopFrame;

struct EncodedGop {
    std::string codec;
    std::string encoder;
    std::string encoder_version;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Frames in the group, which is also its key-frame interval.
    std::uint16_t keyint = 0;
    // Wiped when the group is released.
    common::SecureBuffer ivf;
    std::vector<EncodedGopFrame> frames;
};

class Av1Encoder {
public:
    virtual ~Av1Encoder() = default;
    [[nodiscard]] virtual CodecResult<EncodedGop> encode_closed_gop(std::span<const GopFrameInput> frames) const = 0;
    // The same group from a source; an error the source returns ends the encode with that error.
    [[nodiscard]] virtual CodecResult<EncodedGop> encode_closed_gop(std::size_t frame_count,
                                                                    const GopFrameSource& frame) const = 0;
};

// The settings value; the packer encodes with speed 8, quantizer 100, 4 tiles and a lookahead of one frame
// (every frame after the key frame is a switch frame, whatever the settings).
class Av1GopEncoder final : public Av1Encoder {
public:
    // Base quantizer index on the 0-255 scale, used as a constant quantizer.
    std::uint64_t quantizer = 100;
    std::uint64_t tiles = 4;
    // Speed preset, 0 (slowest) to 10 (fastest).
    std::uint8_t speed = 8;
    // Frames the encoder reads ahead before it codes one. With a constant quantizer, low latency
    // and a fixed group, the library's default of 40 gives the same bytes as 1 but holds every
    // frame of a 30-still group at once, about 11 MB each at 1080p.
    std::uint64_t lookahead_frames = 1;

    // Checks every frame before the first is encoded.
    [[nodiscard]] CodecResult<EncodedGop> encode_closed_gop(std::span<const GopFrameInput> frames) const override;
    // Checks each frame as the source gives it.
    [[nodiscard]] CodecResult<EncodedGop> encode_closed_gop(std::size_t frame_count,
                                                            const GopFrameSource& frame) const override;
};

}  // namespace vantorel::codec
