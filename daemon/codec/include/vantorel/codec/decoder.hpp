// Decoding a stored closed group back to its pictures, frame by frame and in stream order, so that
// a group can be encoded again without some of its frames. Only one decoded picture is handed out
// at a time; the library's own picture buffers are wiped when it gives them back, as the pictures
// are the screen in the clear.
// Threading: an Av1GopDecoder is used by one thread at a time; the library decodes on that thread.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "vantorel/codec/codec_error.hpp"
#include "vantorel/codec/ivf.hpp"
#include "vantorel/codec/jpeg.hpp"

namespace vantorel::codec {

class Av1GopDecoder {
public:
    // Parses the whole container first; a stream that is not AV1 IVF, or holds no frame, fails.
    [[nodiscard]] static CodecResult<Av1GopDecoder> open(std::span<const std::uint8_t> ivf);
    Av1GopDecoder(Av1GopDecoder&&) noexcept;
    Av1GopDecoder& operator=(Av1GopDecoder&&) noexcept;
    ~Av1GopDecoder();

    [[nodiscard]] std::size_t frame_count() const noexcept;
    // The picture of the next frame; a frame that does not decode to an 8-bit 4:2:0 picture of the
    // container's size, or a call past the last frame, fails.
    [[nodiscard]] CodecResult<I420Image> next();

private:
    struct State;
    explicit Av1GopDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vantorel::codec
