// WCAG's contrast ratio of two sRGB colours, 1 (the same) to 21 (black and white): what the
// legibility tests ask of text (4.5:1) and of a control's edges and indicators (3:1).
// Threading: a pure function; any thread.
#pragma once

#include <QtGui/QColor>

namespace vantorel::recall_testing {

[[nodiscard]] double contrastRatio(const QColor& a, const QColor& b);

}  // namespace vantorel::recall_testing
