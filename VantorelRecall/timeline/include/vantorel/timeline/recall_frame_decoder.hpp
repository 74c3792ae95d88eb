// The one entry from a still's bytes to a displayable frame: IVF payloads go to the AV1 decoder
// (and never to another decoder), JPEG files to TurboJPEG, which gives I420 planes, and
// everything else, or a JPEG TurboJPEG refuses, to Qt's image reader as a BGRA fallback image.
// Every failure gives no frame; nothing throws and nothing is reported.
// Threading: decode() may be called from any thread; JPEG decodes share one TurboJPEG handle
// under its own lock, so one JPEG and one AV1 decode can run at the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "vantorel/common/mutex.hpp"
#include "vantorel/timeline/recall_display_frame.hpp"

namespace vantorel::timeline {

namespace RecallFrameDecoder {

DisplayFramePtr decode(std::span<const std::uint8_t> bytes);
bool isIVF(std::span<const std::uint8_t> bytes);
bool isJPEG(std::span<const std::uint8_t> bytes);
// The first image's size as the image reader sees it, without decoding it.
std::optional<std::pair<int, int>> pixelSize(std::span<const std::uint8_t> bytes);
std::optional<PixelPicture> decodeWithImageReader(std::span<const std::uint8_t> bytes);

}  // namespace RecallFrameDecoder

class RecallJPEGDecoder {
public:
    RecallJPEGDecoder() = default;
    RecallJPEGDecoder(const RecallJPEGDecoder&) = delete;
    RecallJPEGDecoder& operator=(const RecallJPEGDecoder&) = delete;
    ~RecallJPEGDecoder();

    // One per process, for RecallFrameDecoder::decode (see RecallAV1Decoder::shared).
    static RecallJPEGDecoder& shared();
    // I420 at the file's own size (4:2:0 files straight to planes, others through BGRA).
    std::optional<PixelPicture> decode(std::span<const std::uint8_t> jpeg);

private:
    common::Mutex lock_;
    void* handle_ GUARDED_BY(lock_) = nullptr;
};

}  // namespace vantorel::timeline
