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
// Light areas that stay light when dark marks up to 9 pixels across are filled in and every
// light part narrower than 41 pixels is taken away: the ground of a window or panel, not the
// strokes of light text however bold.
constexpr l_int32 kTextMarkSide = 9;
constexpr l_int32 kStrokeSide = 41;

// Pixels of the still that lie on a light ground wider than any light stroke, as a 1 bpp mask.
PixPtr light_grounds(Pix* grey) {
    PixPtr light(pixThresholdToBinary(grey, kDarkMean));
    if (light == nullptr) return nullptr;
    pixInvert(light.get(), light.get());
    PixPtr filled(pixCloseSafeBrick(nullptr, light.get(), kTextMarkSide, kTextMarkSide));
    if (filled == nullptr) return nullptr;
    return PixPtr(pixOpenBrick(nullptr, filled.get(), kStrokeSide, kStrokeSide));
}

}  // namespace

void normalize_polarity(Pix* grey) {
    const PixPtr mean(pixBlockconv(grey, kHalfWindow, kHalfWindow));
    const PixPtr wide_mean(pixBlockconv(grey, kHalfWideWindow, kHalfWideWindow));
    const PixPtr grounds = light_grounds(grey);
    if (mean == nullptr || wide_mean == nullptr || grounds == nullptr) return;
    const l_int32 width = pixGetWidth(grey);
    const l_int32 height = pixGetHeight(grey);
    const l_int32 grey_wpl = pixGetWpl(grey);
    const l_int32 mean_wpl = pixGetWpl(mean.get());
    const l_int32 wide_wpl = pixGetWpl(wide_mean.get());
    const l_int32 ground_wpl = pixGetWpl(grounds.get());
    l_uint32* grey_row = pixGetData(grey);
    const l_uint32* mean_row = pixGetData(mean.get());
    const l_uint32* wide_row = pixGetData(wide_mean.get());
    const l_uint32* ground_row = pixGetData(grounds.get());
    for (l_int32 y = 0; y < height;
         ++y, grey_row += grey_wpl, mean_row += mean_wpl, wide_row += wide_wpl, ground_row += ground_wpl) {
        for (l_int32 x = 0; x < width; ++x) {
            // The wide window finds the dark ground between thick light strokes; a light window
            // or panel on a dark desktop is left as it is, text and all, up to its edges.
            const bool dark = GET_DATA_BYTE(mean_row, x) < kDarkMean ||
                              (GET_DATA_BYTE(wide_row, x) < kDarkMean && GET_DATA_BIT(ground_row, x) == 0);
            if (dark) SET_DATA_BYTE(grey_row, x, 255 - GET_DATA_BYTE(grey_row, x));
        }
    }
}

}  // namespace vantorel::ocr
