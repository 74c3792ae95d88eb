// JPEG encoding of stills with libjpeg-turbo. Stateless; safe to call from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "vantorel/screen/screen_error.hpp"
#include "vantorel/screen/still.hpp"

namespace vantorel::screen {

// `quality` runs from 0 to 1 and maps onto the encoder's scale of 1 to 100.
std::expected<std::vector<std::uint8_t>, ScreenError> encode_jpeg(const StillImage& image, double quality);

}  // namespace vantorel::screen
