#include <leptonica/allheaders.h>

#include "vantorel/ocr/image_loader.hpp"
#include "vantorel/ocr/text_recognizer.hpp"

namespace vantorel::ocr {
namespace {

// Half the sides of the two averaging windows: 2 * 12 + 1 = 25 pixels, about a line of small
// text with its ground, and 2 * 50 + 1 = 101 pixels, wider than the strokes of any heading.
constexpr l_int32 kHalfWindow = 12;
constexpr l_int32 kHalfWideWindow = 50;
constexpr l_uint32 kDarkMean = 128;

}  // namespace

void normalize_polarity(Pix* grey) {
    const PixPtr mean(pixBlockconv(grey, kHalfWindow, kHalfWindow));
    const PixPtr wide_mean(pixBlockconv(grey, kHalfWideWindow, kHalfWideWindow));
    if (mean == nullptr || wide_mean == nullptr) return;
    const l_int32 width = pixGetWidth(grey);
    const l_int32 height = pixGetHeight(grey);
    const l_int32 grey_wpl = pixGetWpl(grey);
    const l_int32 mean_wpl = pixGetWpl(mean.get());
    const l_int32 wide_wpl = pixGetWpl(wide_mean.get());
    l_uint32* grey_row = pixGetData(grey);
    const l_uint32* mean_row = pixGetData(mean.get());
    const l_uint32* wide_row = pixGetData(wide_mean.get());
    for (l_int32 y = 0; y < height; ++y, grey_row += grey_wpl, mean_row += mean_wpl, wide_row += wide_wpl) {
        for (l_int32 x = 0; x < width; ++x) {
            const bool dark = GET_DATA_BYTE(mean_row, x) < kDarkMean || GET_DATA_BYTE(wide_row, x) < kDarkMean;
            if (dark) SET_DATA_BYTE(grey_row, x, 255 - GET_DATA_BYTE(grey_row, x));
        }
    }
}

}  // namespace vantorel::ocr
