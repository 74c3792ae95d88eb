// Where one frame of an encoded group of pictures lies in its IVF stream, and the hash of its
// payload: what the encoder reports of each frame it wrote and the vault keeps in the frame's row.
// Threading: plain value.
#pragma once

#include <cstdint>

#include "vantorel/common/blake3.hpp"

namespace vantorel::common {

struct EncodedGopFrame {
    // Position of the frame's 12-byte IVF record header within the container.
    std::uint32_t byte_offset = 0;
    // Payload bytes, without the record header.
    std::uint32_t byte_length = 0;
    Blake3Hash content_hash{};
    std::uint16_t frame_index = 0;
    bool is_keyframe = false;

    bool operator==(const EncodedGopFrame&) const = default;
};

}  // namespace vantorel::common
