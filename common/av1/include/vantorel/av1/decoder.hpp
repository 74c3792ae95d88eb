// One AV1 decoder over dav1d, for every program that shows or re-encodes stored pictures. The
// pictures are the screen in the clear: every picture buffer the library takes from us is wiped
// when it gives it back, and only 8-bit 4:2:0 pictures are decoded at all (any other fails as a
// decoding error). Frames are borrowed, not copied: a frame's bytes must stay as they are until
// the decoder is flushed, drained or closed.
// Threading: a Decoder is used by one thread at a time; the library may decode on threads of its
// own (Settings::threads), and a Picture may be read and dropped on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>

struct Dav1dContext;
struct Dav1dPicture;

namespace vantorel::av1 {

// A decoded picture, held until it is dropped.
class Picture {
public:
    Picture(Picture&&) noexcept;
    Picture& operator=(Picture&&) noexcept;
    ~Picture();

    [[nodiscard]] int width() const noexcept;
    [[nodiscard]] int height() const noexcept;
    // Whether its sequence header gives the full range of values rather than the studio range.
    [[nodiscard]] bool full_range() const noexcept;
    // Plane 0 is the luma, 1 and 2 the chroma planes, which share one stride.
    [[nodiscard]] const std::uint8_t* plane(int index) const noexcept;
    [[nodiscard]] std::ptrdiff_t stride(int index) const noexcept;

private:
    friend class Decoder;
    explicit Picture(std::unique_ptr<Dav1dPicture> picture);
    std::unique_ptr<Dav1dPicture> picture_;
};

struct Settings {
    // The library's own threads; 1 decodes on the caller's thread alone.
    int threads = 1;
    // No picture larger than this many pixels is decoded.
    unsigned max_pixels = 0;
};

// Why a frame or a drain failed, with the library's error code where it gave one.
struct Failure {
    enum class Kind {
        // The frame could not be handed over at all.
        Unwrapped,
        // The library refused the frame's data.
        Refused,
        // The library would take no more data and had no picture to give back.
        Stalled,
        // A picture failed to decode.
        Undecodable,
        // The receiver of the pictures refused one.
        Rejected,
    };
    Kind kind;
    int code = 0;
};

// Takes each picture in stream order; false refuses it, which ends the send or drain.
using PictureTaker = std::function<bool(Picture)>;

class Decoder {
public:
    // Nothing when the library cannot start.
    [[nodiscard]] static std::unique_ptr<Decoder> open(const Settings& settings);
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder();

    // Sends one frame, handing every picture that comes out meanwhile to `take`.
    [[nodiscard]] std::expected<void, Failure> send(std::span<const std::uint8_t> frame, const PictureTaker& take);
    // Hands every picture still ready to `take`.
    [[nodiscard]] std::expected<void, Failure> drain(const PictureTaker& take);
    // Forgets the frames sent so far, to start another stream of the same kind.
    void flush() noexcept;

private:
    explicit Decoder(Dav1dContext* context) : context_(context) {}
    // The number of pictures taken through `taken`.
    [[nodiscard]] std::expected<void, Failure> take_ready(const PictureTaker& take, std::size_t& taken);

    Dav1dContext* context_;
};

}  // namespace vantorel::av1
