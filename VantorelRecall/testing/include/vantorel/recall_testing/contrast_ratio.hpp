// WCAG's contrast ratio of two sRGB colours, 1 (the same) to 21 (black and white): what the
// legibility tests ask of text (4.5:1) and of a control's edges and indicators (3:1).
// Threading: pure functions; any thread.
#pragma once

#include <QtCore/QRect>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtCore/QStringList>

class QQuickItem;

namespace vantorel::recall_testing {

[[nodiscard]] double contrastRatio(const QColor& a, const QColor& b);

// How many pixels of `area` in `shot` stand out from the area's fill (its most common colour) by
// at least `ratio`: the cores of legible text. 0 for an area outside the picture.
[[nodiscard]] int legiblePixels(const QImage& shot, const QRect& area, double ratio = 4.5);

// The texts (labels, text edits, fields) under `root` that show in `shot` (the window's picture)
// whole, enabled and opaque, and have no pixel standing out from their fill by 4.5:1: each as
// "text" at its place.
[[nodiscard]] QStringList illegibleTexts(const QImage& shot, QQuickItem& root);

}  // namespace vantorel::recall_testing
