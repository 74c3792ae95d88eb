#include "vantorel/codec/encoder.hpp"

#include <fmt/format.h>
#include <rav1e/rav1e.h>
#include <sodium.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "clamp_u32.hpp"
#include "vantorel/codec/ivf.hpp"

namespace vantorel::codec {

namespace {

constexpr std::size_t kMaxGopFrames = std::numeric_limits<std::uint16_t>::max();

struct ConfigRelease {
    void operator()(RaConfig* config) const noexcept { rav1e_config_unref(config); }
};
struct ContextRelease {
    void operator()(RaContext* context) const noexcept { rav1e_context_unref(context); }
};
struct FrameRelease {
    void operator()(RaFrame* frame) const noexcept { rav1e_frame_unref(frame); }
};
// The packet's bytes are encoded screen content; the library frees them without wiping, so they
// are wiped here first. They sit in a heap allocation the packet owns, writable despite the
// const view the API gives.
struct PacketRelease {
    void operator()(RaPacket* packet) const noexcept {
        if (packet->data != nullptr && packet->len != 0)
            sodium_memzero(const_cast<std::uint8_t*>(packet->data), packet->len);
        rav1e_packet_unref(packet);
    }
};
using Config = std::unique_ptr<RaConfig, ConfigRelease>;
using Context = std::unique_ptr<RaContext, ContextRelease>;
using Frame = std::unique_ptr<RaFrame, FrameRelease>;

struct Packet {
    common::SecureBuffer data;
    std::uint64_t input_frameno = 0;
    RaFrameType frame_type = RA_FRAME_TYPE_KEY;
};

std::string_view frame_type_name(RaFrameType type) {
    switch (type) {
        case RA_FRAME_TYPE_KEY:
            return "KEY";
        case RA_FRAME_TYPE_INTER:
            return "INTER";
        case RA_FRAME_TYPE_INTRA_ONLY:
            return "INTRA_ONLY";
        case RA_FRAME_TYPE_SWITCH:
            return "SWITCH";
    }
    return "UNKNOWN";
}

CodecError encode_error(std::string message) {
    return CodecError::Encode{std::move(message)};
}

CodecError status_error(RaEncoderStatus status) {
    const char* text = rav1e_status_to_str(status);
    return encode_error(text != nullptr ? text : fmt::format("encoder status {}", static_cast<int>(status)));
}

std::expected<void, CodecError> check_first_frame(const GopFrameInput& first) {
    if (first.width < 16 || first.height < 16 || first.width % 2 != 0 || first.height % 2 != 0) {
        return std::unexpected(CodecError::InvalidDimensions{first.width, first.height});
    }
    return {};
}

// Frame `index` against the group's size, which the first frame sets.
std::expected<void, CodecError> check_frame(const GopFrameInput& frame, std::size_t index, std::uint32_t width,
                                            std::uint32_t height) {
    if (frame.width != width || frame.height != height) {
        return std::unexpected(CodecError::MismatchedDimensions{index, width, height, frame.width, frame.height});
    }
    const std::uint64_t luma = std::uint64_t{width} * height;
    const std::uint64_t expected = luma + luma / 2;
    if (frame.i420.size() != expected) {
        return std::unexpected(CodecError::InvalidI420{index, expected, frame.i420.size()});
    }
    return {};
}

std::expected<void, CodecError> check_frames(std::span<const GopFrameInput> frames) {
    if (frames.empty()) return std::unexpected(CodecError::EmptyGop{});
    if (auto first = check_first_frame(frames.front()); !first) return first;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (auto checked = check_frame(frames[i], i, frames.front().width, frames.front().height); !checked) {
            return checked;
        }
    }
    if (frames.size() > kMaxGopFrames) return std::unexpected(CodecError::GopTooLong{frames.size()});
    return {};
}

// Only the listed settings are ours; everything else keeps the library's defaults for the preset.
// Every frame after the key frame is a switch frame, which refreshes all eight reference slots:
// the encoder then holds one reference picture instead of up to eight (with their motion
// statistics, some 14 MB each at 1080p), for about 1 % more bytes.
std::expected<Config, CodecError> make_config(const Av1GopEncoder& settings, std::uint32_t width, std::uint32_t height,
                                              std::size_t frame_count) {
    Config config(rav1e_config_default());
    if (!config) return std::unexpected(encode_error("could not create an encoder configuration"));
    const std::string interval = std::to_string(frame_count);
    const std::pair<const char*, std::string> options[] = {
        {"speed", std::to_string(settings.speed)},
        {"width", std::to_string(width)},
        {"height", std::to_string(height)},
        {"min_key_frame_interval", interval},
        {"key_frame_interval", interval},
        {"low_latency", "true"},
        {"still_picture", frame_count == 1 ? "true" : "false"},
        {"quantizer", std::to_string(settings.quantizer)},
        {"tiles", std::to_string(settings.tiles)},
        {"rdo_lookahead_frames", std::to_string(settings.lookahead_frames)},
        {"switch_frame_interval", "1"},
        {"threads", "1"},
    };
    for (const auto& [key, value] : options) {
        if (rav1e_config_parse(config.get(), key, value.c_str()) < 0) {
            return std::unexpected(encode_error(fmt::format("invalid encoder setting {}={}", key, value)));
        }
    }
    rav1e_config_set_time_base(config.get(), RaRational{1, 1});
    if (rav1e_config_set_pixel_format(config.get(), 8, RA_CHROMA_SAMPLING_CS420, RA_CHROMA_SAMPLE_POSITION_UNKNOWN,
                                      RA_PIXEL_RANGE_LIMITED) < 0) {
        return std::unexpected(encode_error("invalid pixel format 8-bit 4:2:0"));
    }
    return config;
}

std::expected<void, CodecError> send_frame(RaContext* context, const GopFrameInput& input, bool force_key) {
    Frame frame(rav1e_frame_new(context));
    if (!frame) return std::unexpected(encode_error("could not allocate an encoder frame"));
    const std::size_t width = input.width;
    const std::size_t height = input.height;
    const std::size_t luma = width * height;
    const std::size_t chroma = (width / 2) * (height / 2);
    const std::uint8_t* y = input.i420.data();
    rav1e_frame_fill_plane(frame.get(), 0, y, luma, static_cast<std::ptrdiff_t>(width), 1);
    rav1e_frame_fill_plane(frame.get(), 1, y + luma, chroma, static_cast<std::ptrdiff_t>(width / 2), 1);
    rav1e_frame_fill_plane(frame.get(), 2, y + luma + chroma, chroma, static_cast<std::ptrdiff_t>(width / 2), 1);
    if (force_key && rav1e_frame_set_type(frame.get(), RA_FRAME_TYPE_OVERRIDE_KEY) < 0) {
        return std::unexpected(encode_error("could not force a key frame"));
    }
    const RaEncoderStatus status = rav1e_send_frame(context, frame.get());
    if (status != RA_ENCODER_STATUS_SUCCESS) return std::unexpected(status_error(status));
    return {};
}

// Takes the packets the encoder has ready into `packets`; once the input is `flushed`, every
// packet up to the end of the stream.
std::expected<void, CodecError> drain_packets(RaContext* context, std::vector<Packet>& packets, bool flushed) {
    for (;;) {
        RaPacket* raw = nullptr;
        const RaEncoderStatus status = rav1e_receive_packet(context, &raw);
        std::unique_ptr<RaPacket, PacketRelease> packet(raw);
        switch (status) {
            case RA_ENCODER_STATUS_SUCCESS:
                if (packet) {
                    packets.push_back({common::SecureBuffer::copy_of({packet->data, packet->len}),
                                       packet->input_frameno, packet->frame_type});
                }
                continue;
            case RA_ENCODER_STATUS_NEED_MORE_DATA:
                if (!flushed) return {};
                continue;
            case RA_ENCODER_STATUS_ENCODED:
                continue;
            case RA_ENCODER_STATUS_LIMIT_REACHED:
                return {};
            default:
                return std::unexpected(status_error(status));
        }
    }
}

// Sends the frames the source gives, each checked against the first, and takes back every
// packet of the flushed stream.
std::expected<std::vector<Packet>, CodecError> encode_packets(RaContext* context, std::size_t frame_count,
                                                              GopFrameInput first, const GopFrameSource& frame) {
    std::vector<Packet> packets;
    packets.reserve(frame_count);
    for (std::size_t i = 0; i < frame_count; ++i) {
        auto input = i == 0 ? CodecResult<GopFrameInput>(first) : frame(i);
        if (!input) return std::unexpected(input.error());
        if (auto checked = check_frame(*input, i, first.width, first.height); !checked) {
            return std::unexpected(checked.error());
        }
        if (auto sent = send_frame(context, *input, i == 0); !sent) return std::unexpected(sent.error());
        // Taking what is ready after every frame lets the encoder release the frames it is done
        // with, instead of holding the whole group until the end.
        if (auto drained = drain_packets(context, packets, false); !drained) return std::unexpected(drained.error());
    }
    if (const RaEncoderStatus flushed = rav1e_send_frame(context, nullptr); flushed != RA_ENCODER_STATUS_SUCCESS) {
        return std::unexpected(status_error(flushed));
    }
    if (auto drained = drain_packets(context, packets, true); !drained) return std::unexpected(drained.error());
    return packets;
}

// Puts the packets in input order and checks there is one a frame, the first a key frame.
std::expected<void, CodecError> order_packets(std::vector<Packet>& packets, std::size_t frame_count) {
    std::stable_sort(packets.begin(), packets.end(),
                     [](const Packet& a, const Packet& b) { return a.input_frameno < b.input_frameno; });
    if (packets.size() != frame_count) {
        return std::unexpected(encode_error(fmt::format("expected {} packets, got {}", frame_count, packets.size())));
    }
    if (packets.front().frame_type != RA_FRAME_TYPE_KEY) {
        return std::unexpected(encode_error(fmt::format("closed GOP first frame must be a keyframe, got {}",
                                                        frame_type_name(packets.front().frame_type))));
    }
    return {};
}

// The ordered packets wrapped in IVF, with where each frame stands in the file.
CodecResult<EncodedGop> assemble_gop(const std::vector<Packet>& packets, std::uint32_t width, std::uint32_t height) {
    std::vector<std::span<const std::uint8_t>> payloads;
    payloads.reserve(packets.size());
    for (const Packet& packet : packets) payloads.push_back(packet.data.span());
    auto ivf = mux_ivf(width, height, 1, 1, payloads);
    if (!ivf) return std::unexpected(CodecError(ivf.error()));

    EncodedGop gop{.codec = std::string(kGopCodec),
                   .encoder = std::string(kEncoderName),
                   .encoder_version = rav1e_version_full(),
                   .width = width,
                   .height = height,
                   .keyint = static_cast<std::uint16_t>(packets.size()),
                   .ivf = std::move(*ivf),
                   .frames = {}};
    gop.frames.reserve(packets.size());
    std::size_t offset = kIvfHeaderLength;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const Packet& packet = packets[i];
        gop.frames.push_back({.byte_offset = clamp_u32(offset),
                              .byte_length = clamp_u32(packet.data.size()),
                              .content_hash = common::blake3_hash(packet.data.span()),
                              .frame_index = static_cast<std::uint16_t>(i),
                              .is_keyframe = packet.frame_type == RA_FRAME_TYPE_KEY});
        offset += kIvfFrameHeaderLength + packet.data.size();
    }
    return gop;
}

}  // namespace

CodecResult<EncodedGop> Av1GopEncoder::encode_closed_gop(std::span<const GopFrameInput> frames) const {
    if (auto checked = check_frames(frames); !checked) return std::unexpected(checked.error());
    const GopFrameSource frame = [frames](std::size_t index) -> CodecResult<GopFrameInput> { return frames[index]; };
    return encode_closed_gop(frames.size(), frame);
}

CodecResult<EncodedGop> Av1GopEncoder::encode_closed_gop(std::size_t frame_count, const GopFrameSource& frame) const {
    if (frame_count == 0) return std::unexpected(CodecError::EmptyGop{});
    if (frame_count > kMaxGopFrames) return std::unexpected(CodecError::GopTooLong{frame_count});
    auto first = frame(0);
    if (!first) return std::unexpected(first.error());
    if (auto checked = check_first_frame(*first); !checked) return std::unexpected(checked.error());
    const std::uint32_t width = first->width;
    const std::uint32_t height = first->height;

    auto config = make_config(*this, width, height, frame_count);
    if (!config) return std::unexpected(config.error());
    Context context(rav1e_context_new(config->get()));
    if (!context) {
        return std::unexpected(encode_error(fmt::format(
            "the encoder refused the configuration ({}x{}, speed {}, quantizer {}, tiles {}, key-frame interval {})",
            width, height, speed, quantizer, tiles, frame_count)));
    }
    auto packets = encode_packets(context.get(), frame_count, *first, frame);
    context.reset();
    if (!packets) return std::unexpected(packets.error());
    if (auto ordered = order_packets(*packets, frame_count); !ordered) return std::unexpected(ordered.error());
    return assemble_gop(*packets, width, height);
}

}  // namespace vantorel::codec
