#include "vantorel/codec/decoder.hpp"

#include <fmt/format.h>

#include <cstring>
#include <deque>

#include "vantorel/av1/decoder.hpp"

namespace vantorel::codec {

namespace {

CodecError decode_error(std::string message) {
    return CodecError::Decode{std::move(message)};
}

}  // namespace

struct Av1GopDecoder::State {
    Ivf ivf;
    std::unique_ptr<av1::Decoder> decoder;
    std::size_t sent = 0;
    std::size_t handed_out = 0;
    // Pictures decoded and not yet handed out, in stream order.
    std::deque<I420Image> ready;

    // Copies a picture the library gave back; one not of the stream's size is refused.
    bool keep(const av1::Picture& picture) {
        if (picture.width() != int(ivf.width) || picture.height() != int(ivf.height)) return false;
        ready.push_back(copy(picture));
        return true;
    }

    I420Image copy(const av1::Picture& picture) const {
        const std::size_t width = ivf.width;
        const std::size_t height = ivf.height;
        I420Image out{.width = ivf.width,
                      .height = ivf.height,
                      .data = common::SecureBuffer::for_overwrite(width * height * 3 / 2)};
        std::uint8_t* to = out.data.data();
        const auto plane = [&](int index, std::size_t plane_width, std::size_t plane_height) {
            const std::uint8_t* from = picture.plane(index);
            const std::ptrdiff_t stride = picture.stride(index);
            for (std::size_t row = 0; row < plane_height; ++row, to += plane_width) {
                std::memcpy(to, from + std::ptrdiff_t(row) * stride, plane_width);
            }
        };
        plane(0, width, height);
        plane(1, width / 2, height / 2);
        plane(2, width / 2, height / 2);
        return out;
    }

    CodecError failed(const av1::Failure& failure, std::size_t frame) const {
        switch (failure.kind) {
            case av1::Failure::Kind::Unwrapped:
                return decode_error("frame could not be handed to the decoder");
            case av1::Failure::Kind::Refused:
                return decode_error(fmt::format("frame {} was refused ({})", frame, failure.code));
            case av1::Failure::Kind::Stalled:
                return decode_error(fmt::format("frame {} stalled the decoder", frame));
            case av1::Failure::Kind::Undecodable:
                return decode_error(fmt::format("frame failed to decode ({})", failure.code));
            case av1::Failure::Kind::Rejected:
                break;
        }
        return decode_error("picture is not the stream's 8-bit 4:2:0 size");
    }

    av1::PictureTaker taker() {
        return [this](av1::Picture picture) { return keep(picture); };
    }

    CodecResult<void> send_next() {
        const std::size_t index = sent++;
        if (auto sent_frame = decoder->send(ivf.frames[index].data.span(), taker()); !sent_frame) {
            return std::unexpected(failed(sent_frame.error(), index));
        }
        return {};
    }

    CodecResult<void> drain() {
        if (auto drained = decoder->drain(taker()); !drained) return std::unexpected(failed(drained.error(), sent));
        return {};
    }
};

CodecResult<Av1GopDecoder> Av1GopDecoder::open(std::span<const std::uint8_t> ivf) {
    auto parsed = parse_ivf(ivf);
    if (!parsed) return std::unexpected(parsed.error());
    if (parsed->frames.empty()) return std::unexpected(decode_error("the stream holds no frame"));
    if (parsed->width < 16 || parsed->height < 16 || parsed->width % 2 != 0 || parsed->height % 2 != 0) {
        return std::unexpected(CodecError::InvalidDimensions{parsed->width, parsed->height});
    }
    auto decoder = av1::Decoder::open({.threads = 1, .max_pixels = unsigned(parsed->width) * unsigned(parsed->height)});
    if (!decoder) return std::unexpected(decode_error("could not start the decoder"));
    auto state = std::make_unique<State>();
    state->ivf = std::move(*parsed);
    state->decoder = std::move(decoder);
    return Av1GopDecoder(std::move(state));
}

Av1GopDecoder::Av1GopDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
Av1GopDecoder::Av1GopDecoder(Av1GopDecoder&&) noexcept = default;
Av1GopDecoder& Av1GopDecoder::operator=(Av1GopDecoder&&) noexcept = default;
Av1GopDecoder::~Av1GopDecoder() = default;

std::size_t Av1GopDecoder::frame_count() const noexcept {
    return state_->ivf.frames.size();
}

CodecResult<I420Image> Av1GopDecoder::next() {
    State& state = *state_;
    if (state.handed_out == state.ivf.frames.size()) return std::unexpected(decode_error("no frame left"));
    while (state.ready.empty() && state.sent < state.ivf.frames.size()) {
        if (auto sent = state.send_next(); !sent) return std::unexpected(sent.error());
    }
    if (state.ready.empty()) {
        if (auto drained = state.drain(); !drained) return std::unexpected(drained.error());
    }
    if (state.ready.empty()) {
        return std::unexpected(decode_error(fmt::format("frame {} gave no picture", state.handed_out)));
    }
    I420Image picture = std::move(state.ready.front());
    state.ready.pop_front();
    ++state.handed_out;
    return picture;
}

}  // namespace vantorel::codec
