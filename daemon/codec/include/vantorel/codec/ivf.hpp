// The IVF container of GOP segments: a 32-byte little-endian header ("DKIF", "AV01", size,
// time base, frame count), then per frame a 12-byte record header (payload size, timestamp)
// and the payload. Plain byte handling; every function is pure and safe from any thread.
// Container bytes and payloads are encoded screen content, so they live in buffers that are
// wiped when released.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "vantorel/av1/ivf.hpp"
#include "vantorel/codec/codec_error.hpp"
#include "vantorel/common/secure_buffer.hpp"

namespace vantorel::codec {

inline constexpr std::size_t kIvfHeaderLength = av1::ivf::header_length;
inline constexpr std::size_t kIvfFrameHeaderLength = av1::ivf::record_length;

struct IvfFrame {
    common::SecureBuffer data;
    std::uint64_t pts = 0;
    // Position of the frame's 12-byte record header in the parsed bytes.
    std::uint32_t offset = 0;
};

struct Ivf {
    std::vector<IvfFrame> frames;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::array<std::uint8_t, 4> fourcc{};
    std::uint32_t timebase_den = 0;
    std::uint32_t timebase_num = 0;
    // As stored in the header; never compared with the frames found.
    std::uint32_t frame_count = 0;
};

// Writes exactly 32 + sum(12 + payload size) bytes; frame timestamps are 0, 1, 2, ...
[[nodiscard]] IvfResult<common::SecureBuffer> mux_ivf(std::uint32_t width, std::uint32_t height,
                                                      std::uint32_t timebase_num, std::uint32_t timebase_den,
                                                      std::span<const std::span<const std::uint8_t>> payloads);

// Copies every payload. Frames always start at byte 32 whatever the header's version and length say.
[[nodiscard]] IvfResult<Ivf> parse_ivf(std::span<const std::uint8_t> bytes);

// A new container of frames 0..index (an index past the end selects the last frame): in a closed
// group that prefix is exactly what a decoder needs to reach frame `index`.
[[nodiscard]] IvfResult<common::SecureBuffer> slice_ivf(std::span<const std::uint8_t> bytes, std::size_t index);

// Writes the bytes [offset, offset + out.size()) of a stream kept elsewhere (a sealed file opened
// range by range, say).
using IvfReader = std::function<void(std::size_t offset, std::span<std::uint8_t> out)>;

// The container slice_ivf makes, planned from the stream's headers alone and written out piece by
// piece, each payload read from the stream only as its bytes are written.
class IvfSlice {
public:
    // Checks the whole stream as slice_ivf does, reading its headers through `read`.
    [[nodiscard]] static IvfResult<IvfSlice> plan(std::size_t stream_size, const IvfReader& read, std::size_t index);

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    // Writes the container's bytes [position, position + out.size()), which must lie within size(),
    // reading the payloads through `read` from the stream the plan was made of.
    void write(std::size_t position, std::span<std::uint8_t> out, const IvfReader& read) const;

private:
    struct Frame {
        std::size_t payload_offset = 0;  // in the stream
        std::uint32_t payload_size = 0;
    };
    std::array<std::uint8_t, kIvfHeaderLength> header_{};
    std::vector<Frame> frames_;
    std::size_t size_ = 0;
};

}  // namespace vantorel::codec
