// Text recognition of one grey still with Tesseract. The image is first brought to dark text
// on a light ground everywhere (light-on-dark areas are inverted), so the engines run without
// their own inversion pass. One English pass reads the page by text line; only the lines with a
// word it doubts whose strokes look like Han characters are read again by the Simplified or
// Traditional Chinese model, each made on first need, and the reading with the higher
// confidence is kept. A piece of a line it read nothing in is read again alone in English, and
// a large line, or a doubtful one without Han strokes, is read again from the still as it was
// taken, cut out, turned dark on light by its own ground and, when large, brought down to the
// height the English model reads well. A page whose rows the layout cut into columns (a
// terminal's aligned fields) is read again as one block of rows, and a block of rows offered as
// one unread line is taken apart into its rows. A line keeps the forms of one Chinese script,
// and a line an engine fails on is left out while the rest of the still is answered.
// Threading: one recognizer per thread.
#pragma once

#include <expected>

#include "vantorel/ocr/ocr_region.hpp"
#include "vantorel/ocr/worker_failure.hpp"

struct Pix;

namespace vantorel::ocr {

// Inverts every pixel of an 8-bit grey image whose 25 x 25 or 101 x 101 neighbourhood is dark on
// average: the small window turns over dark bars and buttons, the wide one the thick strokes of
// light headings on a dark ground, which the small one sees as light ground.
void normalize_polarity(Pix* grey);

// The polarity of each region on its own, after normalize_polarity: a ground of the still that is
// drawn light on dark and no higher than a bar (a coloured title bar, a selected row white on
// blue, a default button) is turned over in the page whole, whatever its shade, its edge made
// ground. The averaging windows see a mid-tone blue as light
// and leave such text white on it, and straddle a bar's edges, turning it over in patches.
// `page` is the normalised page, `still` the same image as it was taken.
void turn_light_bars(Pix* page, Pix* still);

[[nodiscard]] std::expected<Recognition, WorkerFailure> recognize_text(Pix* grey);

}  // namespace vantorel::ocr
