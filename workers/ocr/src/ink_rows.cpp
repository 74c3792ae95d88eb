#include "ink_rows.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include <leptonica/allheaders.h>

#include "line_readings.hpp"

namespace vantorel::ocr {
namespace {

// A strip is about twenty-five glyphs of ordinary text wide.
constexpr int kStripWidth = 384;
// Of the rows' heights, the one this many tenths of them reach: rows of digits and of capitals
// without descenders are a little lower than their lines, and there are more of them than of
// rows that run two lines together.
constexpr std::size_t kUsualTenths = 6;
// A rule is longer than this many halves of a line's height and at most this many pixels thick.
constexpr int kMinRuleHalfLines = 3;
constexpr int kMaxRuleThickness = 3;

}  // namespace

std::vector<PixelBox> ink_rows(Pix* binary, PixelBox box, int min_height) {
    const int left = std::max(0, box.left);
    const int right = std::min(pixGetWidth(binary), box.right);
    const int top = std::max(0, box.top);
    const int bottom = std::min(pixGetHeight(binary), box.bottom);
    std::vector<PixelBox> rows;
    if (left >= right || top >= bottom) return rows;
    const l_int32 words_per_line = pixGetWpl(binary);
    const l_uint32* row = pixGetData(binary) + static_cast<std::ptrdiff_t>(top) * words_per_line;
    int start = -1;  // the first row of the run of inked rows, -1 outside one
    const auto end_run = [&](int y) {
        if (start >= 0 && y - start >= min_height) rows.push_back({left, start, right, y});
        start = -1;
    };
    for (int y = top; y < bottom; ++y, row += words_per_line) {
        bool inked = false;
        for (int x = left; x < right && !inked; ++x) inked = GET_DATA_BIT(row, x) != 0;
        if (inked && start < 0) start = y;
        if (!inked) end_run(y);
    }
    end_run(bottom);
    return rows;
}

int usual_ink_row_height(Pix* binary, int min_height, int max_height) {
    const int width = pixGetWidth(binary);
    const int height = pixGetHeight(binary);
    std::vector<int> heights;
    for (int left = 0; left < width; left += kStripWidth) {
        for (const PixelBox& row : ink_rows(binary, {left, 0, left + kStripWidth, height}, min_height)) {
            if (row.bottom - row.top <= max_height) heights.push_back(row.bottom - row.top);
        }
    }
    if (heights.empty()) return 0;
    const auto usual = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() * kUsualTenths / 10);
    std::ranges::nth_element(heights, usual);
    return *usual;
}

PixPtr without_rules(Pix* binary) {
    PixPtr ground(pixCopy(nullptr, binary));
    if (ground == nullptr) return nullptr;
    const int line_height = usual_ink_row_height(binary, kMinTextHeight, kMaxLargeLineHeight);
    if (line_height <= 0) return ground;
    const int length = kMinRuleHalfLines * line_height / 2;
    for (const auto& [across, down] : {std::pair{length, 1}, std::pair{1, length}}) {
        const PixPtr long_runs(pixOpenBrick(nullptr, binary, across, down));
        const PixPtr thick_runs(across > 1 ? pixOpenBrick(nullptr, binary, across, kMaxRuleThickness + 1)
                                           : pixOpenBrick(nullptr, binary, kMaxRuleThickness + 1, down));
        if (long_runs == nullptr || thick_runs == nullptr) return ground;
        pixSubtract(long_runs.get(), long_runs.get(), thick_runs.get());
        pixSubtract(ground.get(), ground.get(), long_runs.get());
    }
    return ground;
}

}  // namespace vantorel::ocr
