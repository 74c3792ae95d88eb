// How many strokes a vertical scan meets, on average, across the inked columns of a box of a
// binarised page. Latin text stays near two (most letters are crossed once or twice; "e" and
// "s" three times), Han characters are built of stacked horizontal strokes and reach three:
// the English pass's misreadings of Chinese are told apart from its doubtful Latin this way.
// Threading: pure function.
#pragma once

struct Pix;

namespace vantorel::ocr {

struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

// `binary` is a 1-bit image with ink set; the box is clipped to it. 0 when no column holds ink.
[[nodiscard]] double mean_column_crossings(Pix* binary, PixelBox box);

}  // namespace vantorel::ocr
