#include "vantorel/timeline/recall_av1_decoder.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dav1d/dav1d.h>
#include <libyuv/planar_functions.h>

#include "vantorel/timeline/av1_stream.hpp"

namespace vantorel::timeline {

namespace {

// Holds the newest picture the decoder gave back.
class LatestPicture {
public:
    LatestPicture() { std::memset(&picture_, 0, sizeof picture_); }
    LatestPicture(const LatestPicture&) = delete;
    LatestPicture& operator=(const LatestPicture&) = delete;
    ~LatestPicture() { reset(); }

    void replace(Dav1dPicture& next) {
        reset();
        picture_ = next;
        held_ = true;
    }
    void reset() {
        if (held_) dav1d_picture_unref(&picture_);
        held_ = false;
    }
    [[nodiscard]] std::optional<PixelPicture> copy() const {
        if (!held_) return std::nullopt;
        PixelPicture out = PixelPicture::i420(picture_.p.w, picture_.p.h,
                                              picture_.seq_hdr != nullptr && picture_.seq_hdr->color_range);
        libyuv::I420Copy(static_cast<const std::uint8_t*>(picture_.data[0]), int(picture_.stride[0]),
                         static_cast<const std::uint8_t*>(picture_.data[1]), int(picture_.stride[1]),
                         static_cast<const std::uint8_t*>(picture_.data[2]), int(picture_.stride[1]), out.y(),
                         out.width, out.u(), out.chromaWidth(), out.v(), out.chromaWidth(), out.width, out.height);
        return out;
    }

private:
    Dav1dPicture picture_;
    bool held_ = false;
};

enum class Drain { ok, failed };

// Takes every picture the decoder has ready. A picture that is not the stream's own 8-bit 4:2:0
// size fails the slice: the decoder was set up for the first sequence header only.
Drain drain(Dav1dContext* context, int width, int height, LatestPicture& latest, bool& gotPicture) {
    gotPicture = false;
    for (;;) {
        Dav1dPicture picture;
        std::memset(&picture, 0, sizeof picture);
        const int result = dav1d_get_picture(context, &picture);
        if (result == DAV1D_ERR(EAGAIN)) return Drain::ok;
        if (result < 0) return Drain::failed;
        if (picture.p.bpc != 8 || picture.p.layout != DAV1D_PIXEL_LAYOUT_I420 || picture.p.w != width ||
            picture.p.h != height) {
            dav1d_picture_unref(&picture);
            return Drain::failed;
        }
        latest.replace(picture);
        gotPicture = true;
    }
}

// Sends one frame, taking pictures whenever the decoder asks for room. False on a decode error.
bool submit(Dav1dContext* context, std::span<const std::uint8_t> bytes, int width, int height, LatestPicture& latest) {
    Dav1dData data;
    std::memset(&data, 0, sizeof data);
    std::uint8_t* buffer = dav1d_data_create(&data, bytes.size());
    if (buffer == nullptr) return false;
    std::memcpy(buffer, bytes.data(), bytes.size());
    bool ok = true;
    while (data.sz > 0) {
        const int sent = dav1d_send_data(context, &data);
        if (sent < 0 && sent != DAV1D_ERR(EAGAIN)) {
            ok = false;
            break;
        }
        bool gotPicture = false;
        if (drain(context, width, height, latest, gotPicture) == Drain::failed) {
            ok = false;
            break;
        }
        // Refused input and nothing to take out: the decoder cannot move on with this data.
        if (sent == DAV1D_ERR(EAGAIN) && !gotPicture) {
            ok = false;
            break;
        }
    }
    if (data.sz > 0) dav1d_data_unref(&data);
    return ok;
}

}  // namespace

RecallAV1Decoder::~RecallAV1Decoder() {
    closeSession();
}

RecallAV1Decoder& RecallAV1Decoder::shared() {
    static RecallAV1Decoder decoder;
    return decoder;
}

int RecallAV1Decoder::sessionCreationCount() const {
    const std::lock_guard guard(lock_);
    return sessionCreationCount_;
}

void RecallAV1Decoder::closeSession() {
    if (session_ != nullptr) dav1d_close(&session_);
    session_ = nullptr;
    configuration_.reset();
}

bool RecallAV1Decoder::prepare(int width, int height, std::span<const std::uint8_t> firstFrame) {
    auto av1c = av1_stream::makeAv1C(firstFrame);
    if (!av1c) return false;
    SessionConfiguration wanted{width, height, std::move(*av1c)};
    if (session_ != nullptr && configuration_ == wanted) {
        // Reused across slices: forget the previous slice's references.
        dav1d_flush(session_);
        return true;
    }
    closeSession();
    Dav1dSettings settings;
    dav1d_default_settings(&settings);
    settings.n_threads = 4;
    // Each picture comes out as soon as its frame is in, so a slice needs no draining delay.
    settings.max_frame_delay = 1;
    settings.frame_size_limit = maximumPixels;
    settings.all_layers = 0;
    if (dav1d_open(&session_, &settings) < 0) {
        session_ = nullptr;
        return false;
    }
    configuration_ = std::move(wanted);
    ++sessionCreationCount_;
    return true;
}

std::optional<PixelPicture> RecallAV1Decoder::decode(std::span<const std::uint8_t> ivf) {
    const std::lock_guard guard(lock_);
    const auto parsed = av1_stream::parseIVF(ivf);
    if (!parsed || parsed->width == 0 || parsed->height == 0 || parsed->frames.empty()) return std::nullopt;
    if (!prepare(parsed->width, parsed->height, parsed->frames.front())) return std::nullopt;
    const std::span<const std::uint8_t> configured = std::span(configuration_->av1c).subspan(4);
    LatestPicture latest;
    bool ok = true;
    for (const auto frame : parsed->frames) {
        const auto header = av1_stream::sequenceHeader(frame);
        if (header && !std::ranges::equal(header->raw, configured)) break;
        const auto stripped = av1_stream::stripTemporalDelimiters(frame);
        if (!submit(session_, stripped, parsed->width, parsed->height, latest)) {
            ok = false;
            break;
        }
    }
    if (ok) {
        bool gotPicture = false;
        drain(session_, parsed->width, parsed->height, latest, gotPicture);
    }
    // A failed slice can leave the decoder mid-stream; the next slice starts from a flush anyway.
    return latest.copy();
}

}  // namespace vantorel::timeline
