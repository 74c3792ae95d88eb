#include "vantorel/timeline/av1_stream.hpp"

#include <algorithm>

#include "vantorel/av1/ivf.hpp"

namespace vantorel::timeline::av1_stream {

bool isIVF(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= av1::ivf::signature.size() &&
           std::equal(av1::ivf::signature.begin(), av1::ivf::signature.end(), bytes.begin());
}

std::optional<ParsedIVF> parseIVF(std::span<const std::uint8_t> bytes) {
    const auto read = av1::ivf::reader_of(bytes);
    const auto header = av1::ivf::read_header(bytes.size(), read);
    if (!header) return std::nullopt;
    ParsedIVF ivf;
    ivf.width = header->width;
    ivf.height = header->height;
    const auto walked =
        av1::ivf::walk_frames(bytes.size(), read, av1::ivf::Tail::Ignored, [&](const av1::ivf::Frame& frame) {
            ivf.frames.push_back(bytes.subspan(frame.payload_offset, frame.payload_size));
        });
    if (!walked) return std::nullopt;
    return ivf;
}

std::vector<ParsedOBU> parseOBUs(std::span<const std::uint8_t> frame) {
    std::vector<ParsedOBU> units;
    const std::size_t end = frame.size();
    std::size_t position = 0;
    while (position < end) {
        const std::uint8_t header = frame[position];
        std::size_t payloadStart = position + 1;
        if (header & 0x04) {
            if (position + 1 >= end) break;
            payloadStart = position + 2;
        }
        std::size_t payloadEnd = end;
        if (header & 0x02) {
            if (payloadStart >= end) break;
            std::uint64_t size = 0;
            std::size_t at = payloadStart;
            bool complete = false;
            for (int i = 0; i < 5; ++i, ++at) {
                if (at >= end) break;
                const std::uint8_t byte = frame[at];
                size |= std::uint64_t(byte & 0x7F) << (7 * i);
                if ((byte & 0x80) == 0) {
                    complete = true;
                    ++at;
                    break;
                }
            }
            if (!complete) break;
            payloadStart = at;
            if (size > end - payloadStart) break;
            payloadEnd = payloadStart + std::size_t(size);
        }
        units.push_back({std::uint8_t((header >> 3) & 0x0F), frame.subspan(position, payloadEnd - position),
                         frame.subspan(payloadStart, payloadEnd - payloadStart)});
        if (payloadEnd == end) break;
        position = payloadEnd;
    }
    return units;
}

Bytes stripTemporalDelimiters(std::span<const std::uint8_t> frame) {
    Bytes kept;
    for (const ParsedOBU& unit : parseOBUs(frame)) {
        if (unit.type != obu_temporal_delimiter) kept.insert(kept.end(), unit.raw.begin(), unit.raw.end());
    }
    if (kept.empty()) return Bytes(frame.begin(), frame.end());
    return kept;
}

std::optional<ParsedOBU> sequenceHeader(std::span<const std::uint8_t> frame) {
    const auto units = parseOBUs(frame);
    const auto found = std::find_if(units.begin(), units.end(),
                                    [](const ParsedOBU& unit) { return unit.type == obu_sequence_header; });
    if (found == units.end() || found->payload.empty()) return std::nullopt;
    return *found;
}

std::optional<Bytes> makeAv1C(std::span<const std::uint8_t> frame) {
    const auto unit = sequenceHeader(frame);
    if (!unit) return std::nullopt;
    Bytes record{0x81, std::uint8_t(unit->payload[0] & 0xE0), 0x0C, 0x00};
    record.insert(record.end(), unit->raw.begin(), unit->raw.end());
    return record;
}

}  // namespace vantorel::timeline::av1_stream
