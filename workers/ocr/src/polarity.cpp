#include <leptonica/allheaders.h>

#include "vantorel/ocr/image_loader.hpp"
#include "vantorel/ocr/text_recognizer.hpp"

namespace vantorel::ocr {
namespace {

// Half the side of the averaging window: 2 * 12 + 1 = 25 pixels.
constexpr l_int32 kHalfWindow = 12;
constexpr l_uint32 kDarkMean = 128;

}  // namespace

void normalize_polarity(Pix* grey) {
    const PixPtr mean(pixBlockconv(grey, kHalfWindow, kHalfWindow));
    if (mean == nullptr) return;
    const l_int32 width = pixGetWidth(grey);
    const l_int32 height = pixGetHeight(grey);
    const l_int32 grey_wpl = pixGetWpl(grey);
    const l_int32 mean_wpl = pixGetWpl(mean.get());
    l_uint32* grey_row = pixGetData(grey);
    const l_uint32* mean_row = pixGetData(mean.get());
    for (l_int32 y = 0; y < height; ++y, grey_row += grey_wpl, mean_row += mean_wpl) {
        for (l_int32 x = 0; x < width; ++x) {
            if (GET_DATA_BYTE(mean_row, x) < kDarkMean) SET_DATA_BYTE(grey_row, x, 255 - GET_DATA_BYTE(grey_row, x));
        }
    }
}

}  // namespace vantorel::ocr
