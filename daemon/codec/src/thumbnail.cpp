#include "vantorel/codec/thumbnail.hpp"

#include <algorithm>
#include <vector>

#include "vantorel/codec/rgb_still.hpp"

namespace vantorel::codec {

namespace {

constexpr int kThumbnailQuality = 62;

struct Span {
    std::size_t begin;
    std::size_t end;
};

// The source range that target position i of `target` covers: never empty, never past `source`.
Span box_range(std::size_t source, std::size_t target, std::size_t i) {
    const std::size_t first = source * i / target;
    const std::size_t begin = std::min(source - 1, first);
    const std::size_t end = std::min(source, std::max(source * (i + 1) / target, first + 1));
    return {begin, end};
}

RgbStill box_downscale(const RgbStill& source, std::uint32_t target_width, std::uint32_t target_height) {
    RgbStill target{target_width, target_height,
                    common::SecureBuffer(std::size_t(target_width) * std::size_t(target_height) * 3)};
    std::vector<Span> columns(target_width);
    for (std::size_t j = 0; j < target_width; ++j) columns[j] = box_range(source.width, target_width, j);
    const std::size_t source_stride = std::size_t(source.width) * 3;
    std::uint8_t* out = target.rgb.data();
    for (std::size_t i = 0; i < target_height; ++i) {
        const Span rows = box_range(source.height, target_height, i);
        for (const Span& cols : columns) {
            std::uint64_t sums[3] = {0, 0, 0};
            for (std::size_t y = rows.begin; y < rows.end; ++y) {
                const std::uint8_t* pixel = source.rgb.data() + y * source_stride + cols.begin * 3;
                for (std::size_t x = cols.begin; x < cols.end; ++x, pixel += 3) {
                    sums[0] += pixel[0];
                    sums[1] += pixel[1];
                    sums[2] += pixel[2];
                }
            }
            const std::uint64_t count = (rows.end - rows.begin) * (cols.end - cols.begin);
            for (const std::uint64_t sum : sums) *out++ = static_cast<std::uint8_t>(sum / count);
        }
    }
    return target;
}

}  // namespace

CodecResult<common::SecureBuffer> still_thumbnail(std::span<const std::uint8_t> jpeg, std::uint32_t max_edge) {
    if (max_edge == 0) return std::unexpected(CodecError::InvalidDimensions{0, 0});
    auto decoded = decode_jpeg_rgb(jpeg);
    if (!decoded) return std::unexpected(decoded.error());
    return still_thumbnail(*decoded, max_edge);
}

CodecResult<common::SecureBuffer> still_thumbnail(const RgbStill& still, std::uint32_t max_edge) {
    if (max_edge == 0) return std::unexpected(CodecError::InvalidDimensions{0, 0});
    const std::uint64_t w = still.width;
    const std::uint64_t h = still.height;
    const std::uint64_t longest = std::max(w, h);
    if (max_edge >= longest) return encode_jpeg_rgb(still, kThumbnailQuality);

    const auto scaled = [&](std::uint64_t side) {
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (max_edge * side + longest / 2) / longest));
    };
    const RgbStill thumbnail = box_downscale(still, scaled(w), scaled(h));
    return encode_jpeg_rgb(thumbnail, kThumbnailQuality);
}

}  // namespace vantorel::codec
