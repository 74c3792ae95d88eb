// One text line cut out of the still for a reading of its own: dark on light whatever the page
// around it, and a line much higher than the English model reads well brought down to a height
// it reads well. The polarity comes from the cut-out itself: its most common shade is the
// ground the line is drawn on, and ink lighter than that ground is turned over. Threading: pure
// functions.
#pragma once

#include "vantorel/ocr/image_loader.hpp"

namespace vantorel::ocr {

// A line this many pixels high or higher is read again at a smaller scale: the page pass
// misreads such large glyphs, bold ones most.
inline constexpr int kLargeLineHeight = 48;

struct LineImage {
    PixPtr pix;
    // Where the cut-out's (0, 0) lies in the still, and the still's pixels per cut-out pixel.
    int left = 0;
    int top = 0;
    double scale = 1;
};

// The box (right and bottom exclusive) with a margin of a quarter of its height, clipped to
// the still; no image when nothing of it lies inside.
[[nodiscard]] LineImage cut_out_line(Pix* grey, int left, int top, int right, int bottom);

}  // namespace vantorel::ocr
