#include "vantorel/timeline/recall_frame_decoder.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstring>

#include <libyuv/convert_from_argb.h>
#include <turbojpeg.h>

#include "vantorel/timeline/av1_stream.hpp"
#include "vantorel/timeline/recall_av1_decoder.hpp"

namespace vantorel::timeline {

namespace {

QByteArray borrowed(std::span<const std::uint8_t> bytes) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

bool sizeAllowed(int width, int height) {
    return width > 0 && height > 0 && std::uint64_t(width) * std::uint64_t(height) <= RecallAV1Decoder::maximumPixels;
}

}  // namespace

bool RecallFrameDecoder::isIVF(std::span<const std::uint8_t> bytes) {
    return av1_stream::isIVF(bytes);
}

bool RecallFrameDecoder::isJPEG(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

std::optional<std::pair<int, int>> RecallFrameDecoder::pixelSize(std::span<const std::uint8_t> bytes) {
    QByteArray data = borrowed(bytes);
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.width() <= 0 || size.height() <= 0) return std::nullopt;
    return std::pair{size.width(), size.height()};
}

std::optional<PixelPicture> RecallFrameDecoder::decodeWithImageReader(std::span<const std::uint8_t> bytes) {
    QByteArray data = borrowed(bytes);
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (image.isNull() || !sizeAllowed(image.width(), image.height())) return std::nullopt;
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    PixelPicture picture = PixelPicture::bgra(image.width(), image.height(), PixelPicture::Contents::overwritten);
    for (int row = 0; row < image.height(); ++row) {
        std::memcpy(picture.data.data() + std::size_t(row) * picture.width * 4, image.constScanLine(row),
                    std::size_t(picture.width) * 4);
    }
    // The reader's copy of the still is wiped before Qt frees it.
    std::memset(image.bits(), 0, std::size_t(image.sizeInBytes()));
    return picture;
}

DisplayFramePtr RecallFrameDecoder::decode(std::span<const std::uint8_t> bytes) {
    if (isIVF(bytes)) {
        auto picture = av1_.decode(bytes);
        return picture ? RecallDisplayFrame::withPixelBuffer(std::move(*picture)) : nullptr;
    }
    if (isJPEG(bytes)) {
        if (auto picture = jpeg_.decode(bytes)) {
            return RecallDisplayFrame::withPixelBuffer(std::move(*picture));
        }
    }
    auto image = decodeWithImageReader(bytes);
    return image ? RecallDisplayFrame::withFallbackImage(std::move(*image)) : nullptr;
}

RecallJPEGDecoder::~RecallJPEGDecoder() {
    if (handle_ != nullptr) tjDestroy(handle_);
}

std::optional<PixelPicture> RecallJPEGDecoder::decode(std::span<const std::uint8_t> jpeg) {
    const common::LockGuard guard(lock_);
    if (handle_ == nullptr) handle_ = tjInitDecompress();
    if (handle_ == nullptr || jpeg.empty()) return std::nullopt;
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    const auto size = static_cast<unsigned long>(jpeg.size());
    if (tjDecompressHeader3(handle_, jpeg.data(), size, &width, &height, &subsampling, &colorspace) != 0 ||
        !sizeAllowed(width, height)) {
        return std::nullopt;
    }
    // Every byte of each plane is written below, by the decoder or by the conversion.
    PixelPicture out = PixelPicture::i420(width, height, true, PixelPicture::Contents::overwritten);
    // Any warning (a truncated file, say) sends the file to the image reader instead.
    const int flags = TJFLAG_STOPONWARNING;
    // The decoder writes a 4:2:0 still's luma in whole pairs of rows and columns, one more than an
    // odd size has, which would run into the chroma planes: such a still goes through BGRA.
    if (subsampling == TJSAMP_420 && colorspace == TJCS_YCbCr && width % 2 == 0 && height % 2 == 0) {
        std::uint8_t* planes[3] = {out.y(), out.u(), out.v()};
        int strides[3] = {out.width, out.chromaWidth(), out.chromaWidth()};
        if (tjDecompressToYUVPlanes(handle_, jpeg.data(), size, planes, width, strides, height, flags) != 0) {
            return std::nullopt;
        }
        return out;
    }
    PixelPicture bgra = PixelPicture::bgra(width, height, PixelPicture::Contents::overwritten);
    if (tjDecompress2(handle_, jpeg.data(), size, bgra.data.data(), width, width * 4, height, TJPF_BGRA, flags) != 0) {
        return std::nullopt;
    }
    libyuv::ARGBToJ420(bgra.data.data(), width * 4, out.y(), out.width, out.u(), out.chromaWidth(), out.v(),
                       out.chromaWidth(), width, height);
    return out;
}

}  // namespace vantorel::timeline
