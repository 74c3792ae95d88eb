#include <algorithm>
#include <vector>

#include <leptonica/allheaders.h>

#include "grounds.hpp"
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
// No bar, row or button is higher than this many pixels, and each is at least this many times
// as wide as it is high; a round avatar or square icon with a white letter is none: turned, its
// letter would be read into the name beside it.
constexpr int kMaxBarHeight = 96;
constexpr int kBarLengthHeights = 2;
// A bar this many in a hundred of whose pixels the averaging windows turned over was turned whole.
constexpr long kWholeShareInHundred = 98;
// The ring of a bar's edge reaches this many pixels beyond it.
constexpr int kBarEdge = 2;

// Pixels of the still that lie on a light ground wider than any light stroke, as a 1 bpp mask.
PixPtr light_grounds(Pix* grey) {
    PixPtr light(pixThresholdToBinary(grey, kDarkMean));
    if (light == nullptr) return nullptr;
    pixInvert(light.get(), light.get());
    PixPtr filled(pixCloseSafeBrick(nullptr, light.get(), kTextMarkSide, kTextMarkSide));
    if (filled == nullptr) return nullptr;
    return PixPtr(pixOpenBrick(nullptr, filled.get(), kStrokeSide, kStrokeSide));
}

// A ground drawn light on dark no higher than a bar: a title bar, a selected row, a button.
bool light_bar(const Grounds& grounds, int ground) {
    if (ground == kNoGround) return false;
    const Ground& bar = grounds.grounds[static_cast<std::size_t>(ground)];
    const int height = bar.bottom - bar.top;
    return bar.polarity == GroundPolarity::LightOnDark && height <= kMaxBarHeight &&
           bar.right - bar.left >= kBarLengthHeights * height;
}

// Whether (x, y) lies on the edge of the ground, within kBarEdge of its extent's border.
bool on_edge(const Ground& ground, int x, int y) {
    const bool beyond = x < ground.left - kBarEdge || x >= ground.right + kBarEdge || y < ground.top - kBarEdge ||
                        y >= ground.bottom + kBarEdge;
    const bool inside = x >= ground.left + kBarEdge && x < ground.right - kBarEdge && y >= ground.top + kBarEdge &&
                        y < ground.bottom - kBarEdge;
    return !beyond && !inside;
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

void turn_light_bars(Pix* page, Pix* still) {
    const Grounds grounds = find_grounds(still);
    const l_int32 wpl = pixGetWpl(page);
    const int width = pixGetWidth(page);
    const int height = pixGetHeight(page);
    // The bars the averaging windows turned over whole (a dark bar inside a dark panel) stay as
    // they are; only those they left light on dark or turned in patches are turned here.
    std::vector<long> pixels(grounds.grounds.size(), 0), turned_already(grounds.grounds.size(), 0);
    for (int y = 0; y < height; ++y) {
        const l_uint32* row = pixGetData(page) + static_cast<std::ptrdiff_t>(y) * wpl;
        const l_uint32* still_row = pixGetData(still) + static_cast<std::ptrdiff_t>(y) * wpl;
        for (int x = 0; x < width; ++x) {
            const int ground = grounds.ground_at(x, y);
            if (!light_bar(grounds, ground)) continue;
            ++pixels[static_cast<std::size_t>(ground)];
            const int shade = static_cast<int>(GET_DATA_BYTE(still_row, x));
            if (static_cast<int>(GET_DATA_BYTE(row, x)) == 255 - shade)
                ++turned_already[static_cast<std::size_t>(ground)];
        }
    }
    std::vector<bool> to_turn(grounds.grounds.size(), false);
    std::vector<int> bars;
    for (std::size_t id = 0; id < grounds.grounds.size(); ++id) {
        if (pixels[id] == 0 || kWholeShareInHundred * pixels[id] <= 100 * turned_already[id]) continue;
        to_turn[id] = true;
        bars.push_back(static_cast<int>(id));
    }
    if (bars.empty()) return;
    // The edge of a bar, as it rings in a JPEG, is ground: left as the averaging windows gave it,
    // or turned over with the bar, it frames the bar's text in a box.
    for (const int id : bars) {
        const Ground& bar = grounds.grounds[static_cast<std::size_t>(id)];
        for (int y = std::max(0, bar.top - kBarEdge); y < std::min(height, bar.bottom + kBarEdge); ++y) {
            l_uint32* row = pixGetData(page) + static_cast<std::ptrdiff_t>(y) * wpl;
            for (int x = std::max(0, bar.left - kBarEdge); x < std::min(width, bar.right + kBarEdge); ++x) {
                if (!on_edge(bar, x, y)) continue;
                SET_DATA_BYTE(row, x, 255);
            }
        }
    }
    for (int y = 0; y < height; ++y) {
        l_uint32* row = pixGetData(page) + static_cast<std::ptrdiff_t>(y) * wpl;
        const l_uint32* still_row = pixGetData(still) + static_cast<std::ptrdiff_t>(y) * wpl;
        for (int x = 0; x < width; ++x) {
            const int ground = grounds.ground_at(x, y);
            if (ground == kNoGround || !to_turn[static_cast<std::size_t>(ground)]) continue;
            const Ground& bar = grounds.grounds[static_cast<std::size_t>(ground)];
            if (on_edge(bar, x, y)) continue;
            // Turned over and stretched: the bar's shade white, its text's lightest black.
            const int turned = 255 - static_cast<int>(GET_DATA_BYTE(still_row, x));
            SET_DATA_BYTE(row, x, std::min(255, 255 * turned / std::max(1, 255 - bar.shade)));
        }
    }
}

}  // namespace vantorel::ocr
