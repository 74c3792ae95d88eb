// Turns a JPEG still into the JPEG thumbnail kept for its moment: longer side at most
// `max_edge` pixels, never upscaled. The error is the encoder's display text.
// Threading: pure function; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "vantorel/common/secure_buffer.hpp"

namespace vantorel::daemon {

// The longer side of a moment's kept thumbnail when the asker names none.
inline constexpr std::uint32_t kDefaultThumbnailEdge = 360;

[[nodiscard]] std::expected<common::SecureBuffer, std::string> make_still_thumbnail(std::span<const std::uint8_t> jpeg,
                                                                                    std::uint32_t max_edge);

}  // namespace vantorel::daemon
