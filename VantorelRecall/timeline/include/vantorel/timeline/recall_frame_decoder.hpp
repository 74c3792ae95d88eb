// The one entry from a still's bytes to a displayable frame: IVF payloads go to the AV1 decoder
// (and never to another decoder), JPEG files to TurboJPEG, which gives I420 planes, and
// everything else, or a JPEG TurboJPEG refuses, to Qt's image reader as a BGRA fallback image.
// Every failure gives no frame; nothing throws and nothing is reported. A decoder keeps one AV1
// session and one TurboJPEG handle for every still it decodes: the composition root builds one
// and hands it to both image caches (recall::ScreenServices).
// Threading: decode() may be called from any thread; JPEG decodes share the TurboJPEG handle
// under its own lock, so one JPEG and one AV1 decode can run at the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "vantorel/common/mutex.hpp"
#include "vantorel/timeline/recall_av1_decoder.hpp"
#include "vantorel/timeline/recall_display_frame.hpp"

namespace vantorel::timeline {

class RecallJPEGDecoder {
public:
    RecallJPEGDecoder() = default;
    RecallJPEGDecoder(const RecallJPEGDecoder&) = delete;
    RecallJPEGDecoder& operator=(const RecallJPEGDecoder&) = delete;
    ~RecallJPEGDecoder();

    // I420 at the file's own size (4:2:0 files straight to planes, others through BGRA).
    std::optional<PixelPicture> decode(std::span<const std::uint8_t> jpeg);

private:
    common::Mutex lock_;
    void* handle_ GUARDED_BY(lock_) = nullptr;
};

class RecallFrameDecoder {
public:
    RecallFrameDecoder() = default;
    RecallFrameDecoder(const RecallFrameDecoder&) = delete;
    RecallFrameDecoder& operator=(const RecallFrameDecoder&) = delete;

    DisplayFramePtr decode(std::span<const std::uint8_t> bytes);
    static bool isIVF(std::span<const std::uint8_t> bytes);
    static bool isJPEG(std::span<const std::uint8_t> bytes);
    // The first image's size as the image reader sees it, without decoding it.
    static std::optional<std::pair<int, int>> pixelSize(std::span<const std::uint8_t> bytes);
    static std::optional<PixelPicture> decodeWithImageReader(std::span<const std::uint8_t> bytes);

private:
    RecallAV1Decoder av1_;
    RecallJPEGDecoder jpeg_;
};

}  // namespace vantorel::timeline
