#include "vantorel/av1/decoder.hpp"

#include <dav1d/dav1d.h>
#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vantorel::av1 {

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

// The frame stays in the caller's buffer: the library only borrows it.
void no_free(const std::uint8_t*, void*) {}

}  // namespace

Picture::Picture(std::unique_ptr<Dav1dPicture> picture) : picture_(std::move(picture)) {}
Picture::Picture(Picture&&) noexcept = default;

Picture& Picture::operator=(Picture&& other) noexcept {
    if (this != &other) {
        if (picture_) dav1d_picture_unref(picture_.get());
        picture_ = std::move(other.picture_);
    }
    return *this;
}

Picture::~Picture() {
    if (picture_) dav1d_picture_unref(picture_.get());
}

int Picture::width() const noexcept {
    return picture_->p.w;
}

int Picture::height() const noexcept {
    return picture_->p.h;
}

bool Picture::full_range() const noexcept {
    return picture_->seq_hdr != nullptr && picture_->seq_hdr->color_range;
}

const std::uint8_t* Picture::plane(int index) const noexcept {
    return static_cast<const std::uint8_t*>(picture_->data[index]);
}

std::ptrdiff_t Picture::stride(int index) const noexcept {
    return picture_->stride[index == 0 ? 0 : 1];
}

std::unique_ptr<Decoder> Decoder::open(const Settings& settings) {
    Dav1dSettings wanted;
    dav1d_default_settings(&wanted);
    wanted.n_threads = settings.threads;
    // Each picture comes out as soon as its frame is in.
    wanted.max_frame_delay = 1;
    wanted.all_layers = 0;
    wanted.frame_size_limit = settings.max_pixels;
    wanted.allocator = Dav1dPicAllocator{
        .cookie = nullptr, .alloc_picture_callback = allocate_picture, .release_picture_callback = release_picture};
    Dav1dContext* context = nullptr;
    if (dav1d_open(&context, &wanted) < 0) return nullptr;
    return std::unique_ptr<Decoder>(new Decoder(context));
}

Decoder::~Decoder() {
    dav1d_close(&context_);
}

void Decoder::flush() noexcept {
    dav1d_flush(context_);
}

std::expected<void, Failure> Decoder::take_ready(const PictureTaker& take, std::size_t& taken) {
    for (;;) {
        auto picture = std::make_unique<Dav1dPicture>();
        std::memset(picture.get(), 0, sizeof *picture);
        const int result = dav1d_get_picture(context_, picture.get());
        if (result == DAV1D_ERR(EAGAIN)) return {};
        if (result < 0) return std::unexpected(Failure{Failure::Kind::Undecodable, result});
        ++taken;
        if (!take(Picture(std::move(picture)))) return std::unexpected(Failure{Failure::Kind::Rejected});
    }
}

std::expected<void, Failure> Decoder::drain(const PictureTaker& take) {
    std::size_t taken = 0;
    return take_ready(take, taken);
}

std::expected<void, Failure> Decoder::send(std::span<const std::uint8_t> frame, const PictureTaker& take) {
    Dav1dData data;
    std::memset(&data, 0, sizeof data);
    if (dav1d_data_wrap(&data, frame.data(), frame.size(), no_free, nullptr) < 0) {
        return std::unexpected(Failure{Failure::Kind::Unwrapped});
    }
    while (data.sz > 0) {
        const int accepted = dav1d_send_data(context_, &data);
        if (accepted < 0 && accepted != DAV1D_ERR(EAGAIN)) {
            dav1d_data_unref(&data);
            return std::unexpected(Failure{Failure::Kind::Refused, accepted});
        }
        std::size_t taken = 0;
        if (auto drained = take_ready(take, taken); !drained) {
            if (data.sz > 0) dav1d_data_unref(&data);
            return drained;
        }
        if (accepted == DAV1D_ERR(EAGAIN) && taken == 0) {
            dav1d_data_unref(&data);
            return std::unexpected(Failure{Failure::Kind::Stalled});
        }
    }
    return {};
}

}  // namespace vantorel::av1
