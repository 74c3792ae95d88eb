// The rows of text inside a box of a binarised page, the runs of pixel rows that hold ink split
// at the blank rows between them, how high most of its lines are, and the page without its
// rules. Threading: pure functions.
#pragma once

#include <vector>

#include "stroke_crossings.hpp"
#include "vantorel/ocr/image_loader.hpp"

struct Pix;

namespace vantorel::ocr {

// `binary` is a 1-bit image with ink set; the box is clipped to it. Each row spans the box's
// width and is at least `min_height` pixels high (lower runs of ink, specks and rules, are left
// out); top to bottom.
[[nodiscard]] std::vector<PixelBox> ink_rows(Pix* binary, PixelBox box, int min_height);

// The height of most lines of text of the page, told from its ink alone, before any layout: the
// rows of ink in strips down the page, each narrow enough to lie within one column and wide
// enough to hold a few words, so that a row spans its line's ascenders and descenders. Rows
// lower than `min_height` (rules, specks) or higher than `max_height` (pictures, frames) are not
// lines; 0 when none is left.
[[nodiscard]] int usual_ink_row_height(Pix* binary, int min_height, int max_height);

// A copy of the page without its rules (a table's, the edges of fields, buttons, panels and
// bars): runs of ink across or down longer than one and a half of its lines are high, longer
// than any stroke of their glyphs, and no thicker than a rule. Null when a copy cannot be made.
[[nodiscard]] PixPtr without_rules(Pix* binary);

}  // namespace vantorel::ocr
