// The walk over an IVF container, for every program that reads stored groups of pictures: a
// 32-byte little-endian header ("DKIF", the codec's fourcc, size, time base, frame count), then
// per frame a 12-byte record (payload size, timestamp) and the payload. Every size is checked
// against the stream's before anything past it is read, so damaged input never reads out of
// bounds. Frames always start at byte 32 whatever the header's version and length say.
// Pure functions; any thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

namespace vantorel::av1::ivf {

inline constexpr std::size_t header_length = 32;
inline constexpr std::size_t record_length = 12;
inline constexpr std::array<std::uint8_t, 4> signature{'D', 'K', 'I', 'F'};
inline constexpr std::array<std::uint8_t, 4> av1_fourcc{'A', 'V', '0', '1'};

struct Header {
    std::array<std::uint8_t, 4> fourcc{};
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t timebase_den = 0;
    std::uint32_t timebase_num = 0;
    // As stored; never compared with the frames found.
    std::uint32_t frame_count = 0;
};

enum class HeaderFault { Truncated, BadMagic };

// The header's fields from the stream's first 32 bytes when they begin with the signature.
[[nodiscard]] std::expected<Header, HeaderFault> decode_header(std::span<const std::uint8_t, header_length> bytes);

// Reads the header of a stream of `stream_size` bytes through `read(offset, out)`, which writes
// the stream's bytes [offset, offset + out.size()) into `out`; nothing is read from a stream too
// short to hold one.
template <class Read>
std::expected<Header, HeaderFault> read_header(std::size_t stream_size, const Read& read) {
    if (stream_size < header_length) return std::unexpected(HeaderFault::Truncated);
    std::array<std::uint8_t, header_length> bytes{};
    read(std::size_t{0}, std::span<std::uint8_t>(bytes));
    return decode_header(bytes);
}

// One frame's record and where its payload lies in the stream.
struct Frame {
    std::uint64_t index = 0;
    // Where the frame's 12-byte record starts.
    std::size_t record_offset = 0;
    std::uint64_t pts = 0;
    std::size_t payload_offset = 0;
    std::size_t payload_size = 0;
};

// What bytes after the last frame, too few to hold a record, mean.
enum class Tail { Truncated, Ignored };

// The frame whose record or payload runs past the end of the stream.
struct TruncatedFrame {
    std::uint64_t index = 0;
};

// The frame record at `offset`, as stored.
[[nodiscard]] Frame decode_record(std::span<const std::uint8_t, record_length> bytes, std::uint64_t index,
                                  std::size_t offset);

// Hands every frame after the header, in stream order, to `visit`, reading only the records
// through `read` (as for read_header). Stops at the first frame that runs past the end; frames
// before it have been visited.
template <class Read, class Visit>
std::expected<void, TruncatedFrame> walk_frames(std::size_t stream_size, const Read& read, Tail tail, Visit&& visit) {
    std::size_t position = header_length;
    for (std::uint64_t index = 0; position < stream_size; ++index) {
        const std::size_t left = stream_size - position;
        if (left < record_length) {
            if (tail == Tail::Ignored) break;
            return std::unexpected(TruncatedFrame{index});
        }
        std::array<std::uint8_t, record_length> record{};
        read(position, std::span<std::uint8_t>(record));
        const Frame frame = decode_record(record, index, position);
        if (frame.payload_size > left - record_length) return std::unexpected(TruncatedFrame{index});
        position = frame.payload_offset + frame.payload_size;
        visit(frame);
    }
    return {};
}

// A reader, for read_header and walk_frames, of a stream held whole in memory.
inline auto reader_of(std::span<const std::uint8_t> bytes) {
    return [bytes](std::size_t offset, std::span<std::uint8_t> out) {
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    };
}

}  // namespace vantorel::av1::ivf
