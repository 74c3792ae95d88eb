// The application's mark, two strokes in an 18 × 18 space: the tray draws it, and the desktop
// entry's icon is it on a tile.
// Threading: any thread (it only paints).
#pragma once

#include <QtGui/QColor>

class QPainter;

namespace vantorel::app::VantorelMark {

// Both strokes in `colour` (the second at 0.58 of its alpha), `width` wide, with round caps and
// joins.
void paint(QPainter& painter, const QColor& colour, qreal width);

}  // namespace vantorel::app::VantorelMark
