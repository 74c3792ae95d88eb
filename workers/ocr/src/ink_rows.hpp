// The rows of text inside a box of a binarised page: the runs of pixel rows that hold ink,
// split at the blank rows between them. Threading: pure function.
#pragma once

#include <vector>

#include "stroke_crossings.hpp"

struct Pix;

namespace vantorel::ocr {

// `binary` is a 1-bit image with ink set; the box is clipped to it. Each row spans the box's
// width and is at least `min_height` pixels high (lower runs of ink, specks and rules, are left
// out); top to bottom.
[[nodiscard]] std::vector<PixelBox> ink_rows(Pix* binary, PixelBox box, int min_height);

}  // namespace vantorel::ocr
