#include "vantorel/codec/decoder.hpp"

#include <dav1d/dav1d.h>
#include <fmt/format.h>
#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace vantorel::codec {

namespace {

constexpr std::size_t kAlign = DAV1D_PICTURE_ALIGNMENT;

std::size_t round_up(std::size_t value, std::size_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// What a picture buffer of ours holds, for the release callback.
struct PictureBlock {
    void* memory = nullptr;
    std::size_t size = 0;
};

// 8-bit 4:2:0 planes at the sizes the library asks for: both sides rounded up to 128 pixels, each
// plane aligned, the whole block padded.
int allocate_picture(Dav1dPicture* picture, void*) {
    if (picture->p.bpc != 8 || picture->p.layout != DAV1D_PIXEL_LAYOUT_I420) return DAV1D_ERR(EINVAL);
    const std::size_t width = round_up(std::size_t(picture->p.w), 128);
    const std::size_t height = round_up(std::size_t(picture->p.h), 128);
    const std::size_t luma = width * height;
    const std::size_t chroma = (width / 2) * (height / 2);
    const std::size_t size = round_up(luma + 2 * chroma + kAlign, kAlign);
    auto* block = new (std::nothrow) PictureBlock{std::aligned_alloc(kAlign, size), size};
    if (block == nullptr || block->memory == nullptr) {
        if (block != nullptr) delete block;
        return DAV1D_ERR(ENOMEM);
    }
    auto* base = static_cast<std::uint8_t*>(block->memory);
    picture->data[0] = base;
    picture->data[1] = base + luma;
    picture->data[2] = base + luma + chroma;
    picture->stride[0] = std::ptrdiff_t(width);
    picture->stride[1] = std::ptrdiff_t(width / 2);
    picture->allocator_data = block;
    return 0;
}

void release_picture(Dav1dPicture* picture, void*) {
    auto* block = static_cast<PictureBlock*>(picture->allocator_data);
    if (block == nullptr) return;
    sodium_memzero(block->memory, block->size);
    std::free(block->memory);
    delete block;
}

struct ContextClose {
    void operator()(Dav1dContext* context) const noexcept { dav1d_close(&context); }
};

// The payload stays in the container's wiped buffer: the library only borrows it.
void no_free(const std::uint8_t*, void*) {}

CodecError decode_error(std::string message) {
    return CodecError::Decode{std::move(message)};
}

}  // namespace

struct Av1GopDecoder::State {
    Ivf ivf;
    std::unique_ptr<Dav1dContext, ContextClose> context;
    std::size_t sent = 0;
    std::size_t handed_out = 0;
    // Pictures decoded and not yet handed out, in stream order.
    std::deque<I420Image> ready;

    // Copies every picture the library has ready.
    CodecResult<void> drain() {
        for (;;) {
            Dav1dPicture picture;
            std::memset(&picture, 0, sizeof picture);
            const int result = dav1d_get_picture(context.get(), &picture);
            if (result == DAV1D_ERR(EAGAIN)) return {};
            if (result < 0) return std::unexpected(decode_error(fmt::format("frame failed to decode ({})", result)));
            const bool usable = picture.p.bpc == 8 && picture.p.layout == DAV1D_PIXEL_LAYOUT_I420 &&
                                picture.p.w == int(ivf.width) && picture.p.h == int(ivf.height);
            if (usable) ready.push_back(copy(picture));
            dav1d_picture_unref(&picture);
            if (!usable) return std::unexpected(decode_error("picture is not the stream's 8-bit 4:2:0 size"));
        }
    }

    I420Image copy(const Dav1dPicture& picture) const {
        const std::size_t width = ivf.width;
        const std::size_t height = ivf.height;
        I420Image out{.width = ivf.width,
                      .height = ivf.height,
                      .data = common::SecureBuffer::for_overwrite(width * height * 3 / 2)};
        std::uint8_t* to = out.data.data();
        const auto plane = [&](int index, std::size_t plane_width, std::size_t plane_height) {
            const auto* from = static_cast<const std::uint8_t*>(picture.data[index]);
            const std::ptrdiff_t stride = picture.stride[index == 0 ? 0 : 1];
            for (std::size_t row = 0; row < plane_height; ++row, to += plane_width) {
                std::memcpy(to, from + std::ptrdiff_t(row) * stride, plane_width);
            }
        };
        plane(0, width, height);
        plane(1, width / 2, height / 2);
        plane(2, width / 2, height / 2);
        return out;
    }

    CodecResult<void> send_next() {
        IvfFrame& frame = ivf.frames[sent++];
        Dav1dData data;
        std::memset(&data, 0, sizeof data);
        if (dav1d_data_wrap(&data, frame.data.data(), frame.data.size(), no_free, nullptr) < 0) {
            return std::unexpected(decode_error("frame could not be handed to the decoder"));
        }
        while (data.sz > 0) {
            const int accepted = dav1d_send_data(context.get(), &data);
            if (accepted < 0 && accepted != DAV1D_ERR(EAGAIN)) {
                dav1d_data_unref(&data);
                return std::unexpected(decode_error(fmt::format("frame {} was refused ({})", sent - 1, accepted)));
            }
            const std::size_t before = ready.size();
            if (auto drained = drain(); !drained) {
                if (data.sz > 0) dav1d_data_unref(&data);
                return drained;
            }
            if (accepted == DAV1D_ERR(EAGAIN) && ready.size() == before) {
                dav1d_data_unref(&data);
                return std::unexpected(decode_error(fmt::format("frame {} stalled the decoder", sent - 1)));
            }
        }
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
    Dav1dSettings settings;
    dav1d_default_settings(&settings);
    settings.n_threads = 1;
    settings.max_frame_delay = 1;
    settings.all_layers = 0;
    settings.frame_size_limit = unsigned(parsed->width) * unsigned(parsed->height);
    settings.allocator = Dav1dPicAllocator{
        .cookie = nullptr, .alloc_picture_callback = allocate_picture, .release_picture_callback = release_picture};
    Dav1dContext* context = nullptr;
    if (dav1d_open(&context, &settings) < 0) return std::unexpected(decode_error("could not start the decoder"));
    auto state = std::make_unique<State>();
    state->ivf = std::move(*parsed);
    state->context.reset(context);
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
