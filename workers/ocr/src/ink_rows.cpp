#include "ink_rows.hpp"

#include <algorithm>

#include <leptonica/allheaders.h>

namespace vantorel::ocr {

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

}  // namespace vantorel::ocr
