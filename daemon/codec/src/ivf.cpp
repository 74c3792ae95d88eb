#include "vantorel/codec/ivf.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "clamp_u32.hpp"

namespace vantorel::codec {

namespace {

constexpr std::array<std::uint8_t, 4> kIvfSignature{'D', 'K', 'I', 'F'};
constexpr std::array<std::uint8_t, 4> kAv1Fourcc{'A', 'V', '0', '1'};

class LittleEndianWriter {
public:
    explicit LittleEndianWriter(std::span<std::uint8_t> out) : out_(out) {}

    void bytes(std::span<const std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), out_.begin() + static_cast<std::ptrdiff_t>(position_));
        position_ += bytes.size();
    }
    void u16(std::uint16_t value) { integer(value, 2); }
    void u32(std::uint32_t value) { integer(value, 4); }
    void u64(std::uint64_t value) { integer(value, 8); }

private:
    void integer(std::uint64_t value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) out_[position_ + i] = static_cast<std::uint8_t>(value >> (8 * i));
        position_ += width;
    }

    std::span<std::uint8_t> out_;
    std::size_t position_ = 0;
};

std::uint64_t read_le(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(bytes[offset + i]) << (8 * i);
    return value;
}

}  // namespace

IvfResult<common::SecureBuffer> mux_ivf(std::uint32_t width, std::uint32_t height, std::uint32_t timebase_num,
                                        std::uint32_t timebase_den,
                                        std::span<const std::span<const std::uint8_t>> payloads) {
    constexpr std::uint32_t u16_max = std::numeric_limits<std::uint16_t>::max();
    if (width > u16_max || height > u16_max) return std::unexpected(IvfError::DimensionOverflow{});

    std::size_t total = kIvfHeaderLength;
    for (const auto& payload : payloads) total += kIvfFrameHeaderLength + payload.size();
    // Every byte is written below.
    auto out = common::SecureBuffer::for_overwrite(total);
    LittleEndianWriter writer(out.span());
    writer.bytes(kIvfSignature);
    writer.u16(0);
    writer.u16(static_cast<std::uint16_t>(kIvfHeaderLength));
    writer.bytes(kAv1Fourcc);
    writer.u16(static_cast<std::uint16_t>(width));
    writer.u16(static_cast<std::uint16_t>(height));
    writer.u32(timebase_den);
    writer.u32(timebase_num);
    writer.u32(clamp_u32(payloads.size()));
    writer.u32(0);
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        writer.u32(clamp_u32(payloads[i].size()));
        writer.u64(i);
        writer.bytes(payloads[i]);
    }
    return out;
}

namespace {

// Checks the whole stream and hands each frame's record to `visit` as a view into `bytes`, so
// that a caller which only cuts the stream copies no payload twice. Frame data is left empty.
template <class Visit>
IvfResult<Ivf> walk_ivf(std::span<const std::uint8_t> bytes, Visit&& visit) {
    if (bytes.size() < kIvfHeaderLength) return std::unexpected(IvfError::TruncatedHeader{});
    if (!std::equal(kIvfSignature.begin(), kIvfSignature.end(), bytes.begin()))
        return std::unexpected(IvfError::BadMagic{});
    Ivf ivf;
    std::copy_n(bytes.begin() + 8, 4, ivf.fourcc.begin());
    if (ivf.fourcc != kAv1Fourcc) return std::unexpected(IvfError::BadFourcc{ivf.fourcc});
    ivf.width = static_cast<std::uint16_t>(read_le(bytes, 12, 2));
    ivf.height = static_cast<std::uint16_t>(read_le(bytes, 14, 2));
    ivf.timebase_den = static_cast<std::uint32_t>(read_le(bytes, 16, 4));
    ivf.timebase_num = static_cast<std::uint32_t>(read_le(bytes, 20, 4));
    ivf.frame_count = static_cast<std::uint32_t>(read_le(bytes, 24, 4));

    std::size_t position = kIvfHeaderLength;
    for (std::uint64_t index = 0; position < bytes.size(); ++index) {
        const std::size_t left = bytes.size() - position;
        if (left < kIvfFrameHeaderLength) return std::unexpected(IvfError::TruncatedFrame{index});
        const std::uint64_t size = read_le(bytes, position, 4);
        if (size > left - kIvfFrameHeaderLength) return std::unexpected(IvfError::TruncatedFrame{index});
        IvfFrame frame;
        frame.pts = read_le(bytes, position + 4, 8);
        frame.offset = clamp_u32(position);
        visit(ivf, std::move(frame), bytes.subspan(position + kIvfFrameHeaderLength, size));
        position += kIvfFrameHeaderLength + size;
    }
    return ivf;
}

}  // namespace

IvfResult<Ivf> parse_ivf(std::span<const std::uint8_t> bytes) {
    return walk_ivf(bytes, [](Ivf& ivf, IvfFrame frame, std::span<const std::uint8_t> payload) {
        frame.data = common::SecureBuffer::copy_of(payload);
        ivf.frames.push_back(std::move(frame));
    });
}

IvfResult<common::SecureBuffer> slice_ivf(std::span<const std::uint8_t> bytes, std::size_t index) {
    std::vector<std::span<const std::uint8_t>> payloads;
    auto parsed = walk_ivf(bytes, [&](Ivf&, IvfFrame, std::span<const std::uint8_t> payload) {
        if (payloads.size() <= index) payloads.push_back(payload);
    });
    if (!parsed) return std::unexpected(parsed.error());
    if (payloads.empty()) return std::unexpected(IvfError::TruncatedFrame{0});
    return mux_ivf(parsed->width, parsed->height, parsed->timebase_num, parsed->timebase_den, payloads);
}

}  // namespace vantorel::codec
