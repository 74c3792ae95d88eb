#include "vantorel/codec/ivf.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "clamp_u32.hpp"
#include "vantorel/av1/ivf.hpp"

namespace vantorel::codec {

namespace {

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

// The 32-byte header mux_ivf writes.
void write_header(LittleEndianWriter& writer, std::uint16_t width, std::uint16_t height, std::uint32_t timebase_num,
                  std::uint32_t timebase_den, std::uint32_t frame_count) {
    writer.bytes(av1::ivf::signature);
    writer.u16(0);
    writer.u16(static_cast<std::uint16_t>(kIvfHeaderLength));
    writer.bytes(av1::ivf::av1_fourcc);
    writer.u16(width);
    writer.u16(height);
    writer.u32(timebase_den);
    writer.u32(timebase_num);
    writer.u32(frame_count);
    writer.u32(0);
}

// A frame's 12-byte record header as mux_ivf writes it: the payload size, then the frame's number as its timestamp.
std::array<std::uint8_t, kIvfFrameHeaderLength> frame_record(std::uint32_t payload_size, std::uint64_t number) {
    std::array<std::uint8_t, kIvfFrameHeaderLength> record{};
    LittleEndianWriter writer(record);
    writer.u32(payload_size);
    writer.u64(number);
    return record;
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
    write_header(writer, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), timebase_num,
                 timebase_den, clamp_u32(payloads.size()));
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        writer.bytes(frame_record(clamp_u32(payloads[i].size()), i));
        writer.bytes(payloads[i]);
    }
    return out;
}

namespace {

// Checks the whole stream, read through `read`, and hands each frame's record to `visit` with
// where its payload lies, so that a caller which only cuts the stream reads no payload twice.
// Frame data is left empty. Only AV1 streams are taken, and bytes after the last frame too few
// for a record are a truncated frame.
template <class Read, class Visit>
IvfResult<Ivf> walk_ivf(std::size_t stream_size, const Read& read, Visit&& visit) {
    const auto header = av1::ivf::read_header(stream_size, read);
    if (!header) {
        if (header.error() == av1::ivf::HeaderFault::Truncated) return std::unexpected(IvfError::TruncatedHeader{});
        return std::unexpected(IvfError::BadMagic{});
    }
    if (header->fourcc != av1::ivf::av1_fourcc) return std::unexpected(IvfError::BadFourcc{header->fourcc});
    Ivf ivf;
    ivf.fourcc = header->fourcc;
    ivf.width = header->width;
    ivf.height = header->height;
    ivf.timebase_den = header->timebase_den;
    ivf.timebase_num = header->timebase_num;
    ivf.frame_count = header->frame_count;

    const auto walked =
        av1::ivf::walk_frames(stream_size, read, av1::ivf::Tail::Truncated, [&](const av1::ivf::Frame& record) {
            IvfFrame frame;
            frame.pts = record.pts;
            frame.offset = clamp_u32(record.record_offset);
            visit(ivf, std::move(frame), record.payload_offset, record.payload_size);
        });
    if (!walked) return std::unexpected(IvfError::TruncatedFrame{walked.error().index});
    return ivf;
}

using av1::ivf::reader_of;

}  // namespace

IvfResult<Ivf> parse_ivf(std::span<const std::uint8_t> bytes) {
    return walk_ivf(bytes.size(), reader_of(bytes),
                    [&](Ivf& ivf, IvfFrame frame, std::size_t payload_offset, std::size_t payload_size) {
                        frame.data = common::SecureBuffer::copy_of(bytes.subspan(payload_offset, payload_size));
                        ivf.frames.push_back(std::move(frame));
                    });
}

IvfResult<common::SecureBuffer> slice_ivf(std::span<const std::uint8_t> bytes, std::size_t index) {
    const IvfReader read = reader_of(bytes);
    auto slice = IvfSlice::plan(bytes.size(), read, index);
    if (!slice) return std::unexpected(slice.error());
    // Written whole below.
    auto out = common::SecureBuffer::for_overwrite(slice->size());
    slice->write(0, out.span(), read);
    return out;
}

IvfResult<IvfSlice> IvfSlice::plan(std::size_t stream_size, const IvfReader& read, std::size_t index) {
    IvfSlice slice;
    auto walked =
        walk_ivf(stream_size, read, [&](Ivf&, IvfFrame, std::size_t payload_offset, std::size_t payload_size) {
            if (slice.frames_.size() <= index) slice.frames_.push_back({payload_offset, clamp_u32(payload_size)});
        });
    if (!walked) return std::unexpected(walked.error());
    if (slice.frames_.empty()) return std::unexpected(IvfError::TruncatedFrame{0});
    LittleEndianWriter writer(slice.header_);
    write_header(writer, walked->width, walked->height, walked->timebase_num, walked->timebase_den,
                 clamp_u32(slice.frames_.size()));
    slice.size_ = kIvfHeaderLength;
    for (const Frame& frame : slice.frames_) slice.size_ += kIvfFrameHeaderLength + frame.payload_size;
    return slice;
}

void IvfSlice::write(std::size_t position, std::span<std::uint8_t> out, const IvfReader& read) const {
    // The container is the header, then each frame's record and payload; `start` is where the
    // part being looked at begins, and parts wholly before `position` are passed over.
    std::size_t start = 0;
    const auto part = [&](std::size_t length, const auto& fill) {
        const std::size_t end = start + length;
        if (!out.empty() && position < end) {
            const std::size_t into = position - start;
            const std::size_t taken = std::min(length - into, out.size());
            fill(into, out.first(taken));
            out = out.subspan(taken);
            position += taken;
        }
        start = end;
    };
    part(header_.size(), reader_of(header_));
    for (std::size_t i = 0; i < frames_.size() && !out.empty(); ++i) {
        const Frame& frame = frames_[i];
        const auto record = frame_record(frame.payload_size, i);
        part(record.size(), reader_of(record));
        part(frame.payload_size,
             [&](std::size_t into, std::span<std::uint8_t> to) { read(frame.payload_offset + into, to); });
    }
}

}  // namespace vantorel::codec
