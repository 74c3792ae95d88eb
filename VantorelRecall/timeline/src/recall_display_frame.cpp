#include "vantorel/timeline/recall_display_frame.hpp"

#include <algorithm>

namespace vantorel::timeline {

namespace {

common::SecureBuffer pixels(std::size_t size, PixelPicture::Contents contents) {
    return contents == PixelPicture::Contents::zeroed ? common::SecureBuffer(size)
                                                      : common::SecureBuffer::for_overwrite(size);
}

}  // namespace

PixelPicture PixelPicture::i420(int width, int height, bool fullRange, Contents contents) {
    PixelPicture picture{Format::i420, width, height, fullRange, {}};
    picture.data =
        pixels(std::size_t(width) * height + 2 * std::size_t(picture.chromaWidth()) * picture.chromaHeight(), contents);
    return picture;
}

PixelPicture PixelPicture::bgra(int width, int height, Contents contents) {
    return {Format::bgra, width, height, false, pixels(std::size_t(width) * height * 4, contents)};
}

std::shared_ptr<RecallDisplayFrame> RecallDisplayFrame::withPixelBuffer(PixelPicture picture) {
    std::shared_ptr<RecallDisplayFrame> frame(new RecallDisplayFrame());
    frame->pixelBuffer_ = std::move(picture);
    return frame;
}

std::shared_ptr<RecallDisplayFrame> RecallDisplayFrame::withFallbackImage(PixelPicture picture) {
    std::shared_ptr<RecallDisplayFrame> frame(new RecallDisplayFrame());
    frame->fallbackImage_ = std::move(picture);
    return frame;
}

std::pair<int, int> RecallDisplayFrame::pixelSize() const {
    if (pixelBuffer_) return {pixelBuffer_->width, pixelBuffer_->height};
    if (fallbackImage_) return {fallbackImage_->width, fallbackImage_->height};
    return {0, 0};
}

std::int64_t RecallDisplayFrame::cost() const {
    if (pixelBuffer_)
        return std::max<std::int64_t>(std::int64_t(pixelBuffer_->width) * pixelBuffer_->height * 3 / 2, 1);
    if (fallbackImage_)
        return std::max<std::int64_t>(std::int64_t(fallbackImage_->width) * fallbackImage_->height * 4, 1);
    return 1;
}

void RecallDisplayFrame::wipe() {
    const common::LockGuard reading(pixelsLock_);
    for (std::optional<PixelPicture>* picture : {&pixelBuffer_, &fallbackImage_}) {
        // Moving a fresh zeroed buffer over the old one wipes the old storage.
        if (*picture) (*picture)->data = common::SecureBuffer((*picture)->data.size());
    }
}

}  // namespace vantorel::timeline
