// Loads the still a request names as one 8-bit grey image: JPEG through TurboJPEG, every other
// format through Leptonica. Only a regular file is read (a FIFO or device never blocks the
// worker), and the image's announced size is checked before any pixel memory is taken.
// The stored orientation is not applied. Threading: safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "vantorel/ocr/worker_failure.hpp"

struct Pix;

namespace vantorel::ocr {

inline constexpr std::int64_t kMaxImageSide = 16384;
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 26;
inline constexpr std::size_t kMaxImageFileBytes = std::size_t{256} << 20;

struct PixDeleter {
    void operator()(Pix* pix) const noexcept;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

[[nodiscard]] std::expected<PixPtr, WorkerFailure> load_grey_image(const std::string& path);

}  // namespace vantorel::ocr
