// One decoded still as the caches keep it and the display shows it: an 8-bit I420 picture from
// the AV1 or JPEG decoder, or a BGRA fallback image from the generic image reader. The pixels
// are screen content: they live in wiped buffers, and wipe() zeroes them at once (the caches
// call it when sensitive data is cleared). A frame is built on a decoder thread and afterwards
// read on the GUI thread, or on another thread through readPixels(); wipe() runs on the GUI thread
// and waits for such a read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "vantorel/common/mutex.hpp"
#include "vantorel/common/secure_buffer.hpp"

namespace vantorel::timeline {

struct PixelPicture {
    enum class Format { i420, bgra };
    Format format = Format::i420;
    int width = 0;
    int height = 0;
    // I420 only: full-range (JPEG) rather than video-range (the AV1 segments) BT.601 levels.
    bool fullRange = false;
    // I420: Y (stride = width), then U and V at (width+1)/2 by (height+1)/2. BGRA: stride = 4 * width.
    common::SecureBuffer data;

    // What a new picture's pixels hold: zeros, or whatever the block held before (wiped or
    // fresh) for a decode or a conversion that writes every byte of it.
    enum class Contents { zeroed, overwritten };
    static PixelPicture i420(int width, int height, bool fullRange, Contents contents = Contents::zeroed);
    static PixelPicture bgra(int width, int height, Contents contents = Contents::zeroed);
    [[nodiscard]] int chromaWidth() const { return (width + 1) / 2; }
    [[nodiscard]] int chromaHeight() const { return (height + 1) / 2; }
    [[nodiscard]] std::uint8_t* y() { return data.data(); }
    [[nodiscard]] std::uint8_t* u() { return data.data() + std::size_t(width) * height; }
    [[nodiscard]] std::uint8_t* v() { return u() + std::size_t(chromaWidth()) * chromaHeight(); }
    [[nodiscard]] const std::uint8_t* y() const { return data.data(); }
    [[nodiscard]] const std::uint8_t* u() const { return data.data() + std::size_t(width) * height; }
    [[nodiscard]] const std::uint8_t* v() const { return u() + std::size_t(chromaWidth()) * chromaHeight(); }
};

class RecallDisplayFrame {
public:
    static std::shared_ptr<RecallDisplayFrame> withPixelBuffer(PixelPicture picture);
    static std::shared_ptr<RecallDisplayFrame> withFallbackImage(PixelPicture picture);

    [[nodiscard]] const std::optional<PixelPicture>& pixelBuffer() const { return pixelBuffer_; }
    [[nodiscard]] const std::optional<PixelPicture>& fallbackImage() const { return fallbackImage_; }
    // Width and height of whichever picture the frame holds; 0 by 0 for none.
    [[nodiscard]] std::pair<int, int> pixelSize() const;
    // Bytes for the caches' limits: w*h*3/2 for a pixel buffer, w*h*4 for a fallback image, at least 1.
    [[nodiscard]] std::int64_t cost() const;
    // Zeroes the pixels; the frame keeps its size.
    void wipe();
    // Runs `read` for a reader off the GUI thread with the pixels held, so that wipe() does not
    // free them under it; what `read` returns.
    template <class Read>
    decltype(auto) readPixels(Read&& read) const {
        const common::LockGuard reading(pixelsLock_);
        return std::forward<Read>(read)();
    }

private:
    RecallDisplayFrame() = default;
    std::optional<PixelPicture> pixelBuffer_;
    std::optional<PixelPicture> fallbackImage_;
    mutable common::Mutex pixelsLock_;
};

using DisplayFramePtr = std::shared_ptr<RecallDisplayFrame>;

}  // namespace vantorel::timeline
