#include "stroke_crossings.hpp"

#include <algorithm>
#include <vector>

#include <leptonica/allheaders.h>

namespace vantorel::ocr {

double mean_column_crossings(Pix* binary, PixelBox box) {
    const int left = std::max(0, box.left);
    const int right = std::min(pixGetWidth(binary), box.right);
    const int top = std::max(0, box.top);
    const int bottom = std::min(pixGetHeight(binary), box.bottom);
    if (left >= right || top >= bottom) return 0;
    const auto width = static_cast<std::size_t>(right - left);
    // Row by row, so the image is read in its memory order; one counter per column.
    std::vector<int> crossings(width, 0);
    std::vector<char> inked_above(width, 0);
    const l_int32 words_per_line = pixGetWpl(binary);
    const l_uint32* row = pixGetData(binary) + static_cast<std::ptrdiff_t>(top) * words_per_line;
    for (int y = top; y < bottom; ++y, row += words_per_line) {
        for (std::size_t i = 0; i < width; ++i) {
            const bool inked = GET_DATA_BIT(row, left + static_cast<int>(i)) != 0;
            if (inked && !inked_above[i]) ++crossings[i];
            inked_above[i] = inked;
        }
    }
    int inked_columns = 0;
    int total = 0;
    for (const int count : crossings) {
        if (count == 0) continue;
        ++inked_columns;
        total += count;
    }
    return inked_columns == 0 ? 0 : static_cast<double>(total) / inked_columns;
}

}  // namespace vantorel::ocr
