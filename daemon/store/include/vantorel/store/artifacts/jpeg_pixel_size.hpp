// The pixel size of a JPEG still, read from its start-of-frame header without decoding.
// Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace vantorel::store {

// (width, height), each made even; nothing for a header that cannot be found or a side below 16.
std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_pixel_size(std::span<const std::uint8_t> jpeg);

}  // namespace vantorel::store
