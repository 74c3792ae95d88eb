#include "vantorel/timeline/recall_av1_decoder.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <libyuv/planar_functions.h>

#include "vantorel/timeline/av1_stream.hpp"

namespace vantorel::timeline {

namespace {

// The copy of a picture the display layer takes.
PixelPicture copyOf(const av1::Picture& picture) {
    PixelPicture out = PixelPicture::i420(picture.width(), picture.height(), picture.full_range());
    libyuv::I420Copy(picture.plane(0), int(picture.stride(0)), picture.plane(1), int(picture.stride(1)),
                     picture.plane(2), int(picture.stride(2)), out.y(), out.width, out.u(), out.chromaWidth(), out.v(),
                     out.chromaWidth(), out.width, out.height);
    return out;
}

}  // namespace

RecallAV1Decoder::~RecallAV1Decoder() {
    closeSession();
}

int RecallAV1Decoder::sessionCreationCount() const {
    const common::LockGuard guard(lock_);
    return sessionCreationCount_;
}

void RecallAV1Decoder::closeSession() {
    session_.reset();
    configuration_.reset();
}

bool RecallAV1Decoder::prepare(int width, int height, std::span<const std::uint8_t> firstFrame) {
    auto av1c = av1_stream::makeAv1C(firstFrame);
    if (!av1c) return false;
    SessionConfiguration wanted{width, height, std::move(*av1c)};
    if (session_ != nullptr && configuration_ == wanted) {
        // Reused across slices: forget the previous slice's references.
        session_->flush();
        return true;
    }
    closeSession();
    session_ = av1::Decoder::open({.threads = 4, .max_pixels = maximumPixels});
    if (!session_) return false;
    configuration_ = std::move(wanted);
    ++sessionCreationCount_;
    return true;
}

std::optional<PixelPicture> RecallAV1Decoder::decode(std::span<const std::uint8_t> ivf) {
    const common::LockGuard guard(lock_);
    const auto parsed = av1_stream::parseIVF(ivf);
    if (!parsed || parsed->width == 0 || parsed->height == 0 || parsed->frames.empty()) return std::nullopt;
    if (!prepare(parsed->width, parsed->height, parsed->frames.front())) return std::nullopt;
    const std::span<const std::uint8_t> configured = std::span(configuration_->av1c).subspan(4);
    // Only the newest picture is kept. One that is not the stream's size fails the slice: the
    // decoder was set up for the first sequence header only.
    std::optional<av1::Picture> latest;
    const av1::PictureTaker take = [&](av1::Picture picture) {
        if (picture.width() != parsed->width || picture.height() != parsed->height) return false;
        latest = std::move(picture);
        return true;
    };
    // The decoder borrows each frame until the slice is through.
    std::vector<av1_stream::Bytes> sent;
    sent.reserve(parsed->frames.size());
    bool ok = true;
    for (const auto frame : parsed->frames) {
        const auto header = av1_stream::sequenceHeader(frame);
        if (header && !std::ranges::equal(header->raw, configured)) break;
        sent.push_back(av1_stream::stripTemporalDelimiters(frame));
        if (!session_->send(sent.back(), take)) {
            ok = false;
            break;
        }
    }
    if (ok) (void)session_->drain(take);
    // A failed slice can leave the decoder mid-stream; the next slice starts from a flush anyway.
    if (!latest) return std::nullopt;
    return copyOf(*latest);
}

}  // namespace vantorel::timeline
