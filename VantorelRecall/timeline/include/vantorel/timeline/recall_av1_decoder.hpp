// Decodes the IVF payload of a GOP slice (the key frame up to the wanted frame, or the key frame
// alone for a poster) to the last picture it produces, which is the wanted still, as 8-bit I420.
// One decoder is kept and reused while the stream's size and sequence header stay the same; its
// picture buffers are wiped when it gives them back. Damaged payloads (not IVF, truncated, zero
// size, no sequence header) give no picture; a frame that fails to decode, or whose sequence
// header differs from the one the decoder was made for, ends the slice with the last picture
// decoded before it.
// Threading: decode() may be called from any thread; calls are serialized by the decoder's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "vantorel/av1/decoder.hpp"
#include "vantorel/common/mutex.hpp"
#include "vantorel/timeline/recall_display_frame.hpp"

namespace vantorel::timeline {

class RecallAV1Decoder {
public:
    // Bound on the pixels of one picture, so that a damaged header cannot make the decoder
    // allocate without limit.
    static constexpr unsigned maximumPixels = 8192u * 8192u;

    RecallAV1Decoder() = default;
    RecallAV1Decoder(const RecallAV1Decoder&) = delete;
    RecallAV1Decoder& operator=(const RecallAV1Decoder&) = delete;
    ~RecallAV1Decoder();

    std::optional<PixelPicture> decode(std::span<const std::uint8_t> ivf);
    // How many decoders were made; for observation only.
    [[nodiscard]] int sessionCreationCount() const;

private:
    struct SessionConfiguration {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> av1c;
        bool operator==(const SessionConfiguration&) const = default;
    };

    bool prepare(int width, int height, std::span<const std::uint8_t> firstFrame) REQUIRES(lock_);
    void closeSession() REQUIRES(lock_);

    mutable common::Mutex lock_;
    std::unique_ptr<av1::Decoder> session_ GUARDED_BY(lock_);
    std::optional<SessionConfiguration> configuration_ GUARDED_BY(lock_);
    int sessionCreationCount_ GUARDED_BY(lock_) = 0;
};

}  // namespace vantorel::timeline
