// The columns of a page, told by the ground between them: a vertical gutter of ground wider
// than five lines are high, running down the height of several lines with text on both sides
// of it (a sidebar beside a body, a file tree beside an editor), cuts the part of the page it
// runs down into what lies left and right of it. Read together, the lines of two columns that
// share a row are merged into one. A gutter between columns whose rows lie level, a table's, cuts
// nothing: the table is one region, read row by row. Threading: pure function.
#pragma once

#include <vector>

#include "stroke_crossings.hpp"

struct Pix;

namespace vantorel::ocr {

// `binary` is a 1-bit image of the page with ink set and its rules taken out (`without_rules`);
// the height of its lines is told from its ink. The regions cover the page's ink, in reading
// order: what lies above a gutter, left of it, right of it, then below, each cut again by its own
// gutters. One region, the whole page, when no gutter is found.
struct PageRegion : PixelBox {
    bool table = false;  // the region holds the columns of a table
};

[[nodiscard]] std::vector<PageRegion> column_regions(Pix* binary);

}  // namespace vantorel::ocr
