// The size of the JPEG thumbnail kept for a moment, made from its still by the codec
// (`codec::still_thumbnail`, never upscaled) when the packer stores the still or a reader first
// asks for it.
#pragma once

#include <cstdint>

namespace vantorel::daemon {

// The longer side of a moment's kept thumbnail when the asker names none.
inline constexpr std::uint32_t kDefaultThumbnailEdge = 360;

}  // namespace vantorel::daemon
