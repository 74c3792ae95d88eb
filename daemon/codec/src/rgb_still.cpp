#include "vantorel/codec/rgb_still.hpp"

#include <fmt/format.h>
#include <turbojpeg.h>

#include <memory>

namespace vantorel::codec {

namespace {

constexpr int kMaxJpegSide = 16384;

struct HandleRelease {
    void operator()(void* handle) const noexcept { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleRelease>;

CodecError jpeg_error(void* handle) {
    return CodecError::Jpeg{tjGetErrorStr2(handle)};
}

}  // namespace

CodecResult<RgbStill> decode_jpeg_rgb(std::span<const std::uint8_t> jpeg) {
    Handle decoder(tjInitDecompress());
    if (!decoder) return std::unexpected(jpeg_error(nullptr));
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(decoder.get(), jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colorspace) != 0) {
        return std::unexpected(jpeg_error(decoder.get()));
    }
    if (width <= 0 || height <= 0) return std::unexpected(CodecError::Jpeg{"jpeg has no frame header"});
    if (width > kMaxJpegSide || height > kMaxJpegSide) {
        return std::unexpected(CodecError::Jpeg{
            fmt::format("image of {}x{} exceeds the limit of {} pixels per side", width, height, kMaxJpegSide)});
    }
    RgbStill still{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                   common::SecureBuffer(std::size_t(width) * std::size_t(height) * 3)};
    // A warning (e.g. a truncated stream) also fails: a partly grey still must not be packed.
    // TJFLAG_LIMITSCANS refuses progressive files built to make decoding take very long.
    if (tjDecompress2(decoder.get(), jpeg.data(), jpeg.size(), still.rgb.data(), width, width * 3, height, TJPF_RGB,
                      TJFLAG_LIMITSCANS) != 0) {
        return std::unexpected(jpeg_error(decoder.get()));
    }
    return still;
}

CodecResult<common::SecureBuffer> encode_jpeg_rgb(const RgbStill& still, int quality) {
    Handle encoder(tjInitCompress());
    if (!encoder) return std::unexpected(jpeg_error(nullptr));
    const int width = static_cast<int>(still.width);
    const int height = static_cast<int>(still.height);
    // Encoded into a wiped buffer of the worst-case size, so the library never allocates one of its own.
    common::SecureBuffer out(tjBufSize(width, height, TJSAMP_420));
    unsigned char* destination = out.data();
    unsigned long size = out.size();
    if (tjCompress2(encoder.get(), still.rgb.data(), width, width * 3, height, TJPF_RGB, &destination, &size,
                    TJSAMP_420, quality, TJFLAG_NOREALLOC) != 0) {
        return std::unexpected(jpeg_error(encoder.get()));
    }
    out.resize(size);
    return out;
}

}  // namespace vantorel::codec
