#include "line_image.hpp"

#include "leptonica_boxes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include <leptonica/allheaders.h>

namespace vantorel::ocr {
namespace {

// The height a large line is brought down to: the English model's own line height.
constexpr int kReadHeight = 36;

// Whether the cut-out is lighter on average than its most common shade, its ground: ink lighter
// than the ground it is drawn on. The border is no sure ground: a cut-out of a button or a
// selected row reaches past its edges onto the window around it.
bool ink_lighter_than_ground(Pix* grey) {
    const l_int32 width = pixGetWidth(grey);
    const l_int32 height = pixGetHeight(grey);
    const l_int32 wpl = pixGetWpl(grey);
    const l_uint32* data = pixGetData(grey);
    std::array<std::uint32_t, 256> shades{};
    std::uint64_t sum = 0;
    for (l_int32 y = 0; y < height; ++y) {
        const l_uint32* row = data + static_cast<std::ptrdiff_t>(y) * wpl;
        for (l_int32 x = 0; x < width; ++x) {
            const auto value = static_cast<std::uint8_t>(GET_DATA_BYTE(row, x));
            sum += value;
            ++shades[value];
        }
    }
    const auto ground = static_cast<double>(std::ranges::max_element(shades) - shades.begin());
    return static_cast<double>(sum) / (static_cast<double>(width) * height) > ground;
}

}  // namespace

LineImage cut_out_line(Pix* grey, int left, int top, int right, int bottom) {
    const int padding = (bottom - top) / 4;
    LineImage line;
    line.left = std::max(0, left - padding);
    line.top = std::max(0, top - padding);
    const int width = std::min(pixGetWidth(grey), right + padding) - line.left;
    const int height = std::min(pixGetHeight(grey), bottom + padding) - line.top;
    if (width <= 0 || height <= 0) return line;
    const BoxPtr box(boxCreate(line.left, line.top, width, height));
    PixPtr cut(pixClipRectangle(grey, box.get(), nullptr));
    if (cut == nullptr) return line;
    if (ink_lighter_than_ground(cut.get())) pixInvert(cut.get(), cut.get());
    if (bottom - top >= kLargeLineHeight) {
        const auto factor = static_cast<l_float32>(kReadHeight) / static_cast<l_float32>(bottom - top);
        cut.reset(pixScaleAreaMap(cut.get(), factor, factor));
        line.scale = 1.0 / factor;
    }
    line.pix = std::move(cut);
    return line;
}

}  // namespace vantorel::ocr
