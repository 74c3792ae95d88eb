// Reading the GOP payloads the daemon serves: the IVF container (signature, size, frames) and
// the AV1 open bitstream units inside each frame, the temporal delimiters dropped before decoding
// and the codec configuration record built from the sequence header. Damaged input never reads
// out of bounds: the container is rejected whole, a unit walk stops at the first bad unit.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantorel::timeline::av1_stream {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t obu_sequence_header = 1;
inline constexpr std::uint8_t obu_temporal_delimiter = 2;

struct ParsedIVF {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    // Views into the parsed bytes, in stream order.
    std::vector<std::span<const std::uint8_t>> frames;
};

struct ParsedOBU {
    std::uint8_t type = 0;
    // Header, extension and size bytes and the payload.
    std::span<const std::uint8_t> raw;
    std::span<const std::uint8_t> payload;
};

bool isIVF(std::span<const std::uint8_t> bytes);
// None when the header is short or wrong, or when a frame runs past the end; trailing bytes
// shorter than a frame header are ignored.
std::optional<ParsedIVF> parseIVF(std::span<const std::uint8_t> bytes);
// The units up to the first one that is cut short or malformed.
std::vector<ParsedOBU> parseOBUs(std::span<const std::uint8_t> frame);
// The frame without its temporal delimiters; unchanged when nothing would be left.
Bytes stripTemporalDelimiters(std::span<const std::uint8_t> frame);
// The frame's first sequence header unit when its payload is not empty.
std::optional<ParsedOBU> sequenceHeader(std::span<const std::uint8_t> frame);
// 0x81, profile bits, 0x0C, 0x00, then the sequence header unit.
std::optional<Bytes> makeAv1C(std::span<const std::uint8_t> frame);

}  // namespace vantorel::timeline::av1_stream
