#include "vantorel/av1/ivf.hpp"

namespace vantorel::av1::ivf {

namespace {

std::uint64_t read_le(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(bytes[offset + i]) << (8 * i);
    return value;
}

}  // namespace

std::expected<Header, HeaderFault> decode_header(std::span<const std::uint8_t, header_length> bytes) {
    if (!std::equal(signature.begin(), signature.end(), bytes.begin())) return std::unexpected(HeaderFault::BadMagic);
    Header header;
    std::copy_n(bytes.begin() + 8, header.fourcc.size(), header.fourcc.begin());
    header.width = static_cast<std::uint16_t>(read_le(bytes, 12, 2));
    header.height = static_cast<std::uint16_t>(read_le(bytes, 14, 2));
    header.timebase_den = static_cast<std::uint32_t>(read_le(bytes, 16, 4));
    header.timebase_num = static_cast<std::uint32_t>(read_le(bytes, 20, 4));
    header.frame_count = static_cast<std::uint32_t>(read_le(bytes, 24, 4));
    return header;
}

Frame decode_record(std::span<const std::uint8_t, record_length> bytes, std::uint64_t index, std::size_t offset) {
    return Frame{.index = index,
                 .record_offset = offset,
                 .pts = read_le(bytes, 4, 8),
                 .payload_offset = offset + record_length,
                 .payload_size = static_cast<std::size_t>(read_le(bytes, 0, 4))};
}

}  // namespace vantorel::av1::ivf
