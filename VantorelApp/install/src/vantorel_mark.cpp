#include "vantorel/app_install/vantorel_mark.hpp"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPen>

#include <array>

namespace vantorel::app::VantorelMark {
namespace {

// The mark's coordinates have their origin at the lower left.
QPointF point(qreal x, qreal y) {
    return {x, 18.0 - y};
}

// The two strokes in the 18 × 18 space, y pointing down.
std::array<QPainterPath, 2> strokes() {
    QPainterPath first;
    first.moveTo(point(1.35, 1.35));
    first.lineTo(point(5.15, 5.15));
    first.cubicTo(point(6.93, 3.50), point(9.65, 3.22), point(11.75, 4.45));
    first.cubicTo(point(13.85, 5.68), point(14.90, 8.17), point(14.30, 10.53));
    QPainterPath second;
    second.moveTo(point(16.65, 16.65));
    second.lineTo(point(12.85, 12.85));
    second.cubicTo(point(11.07, 14.50), point(8.35, 14.78), point(6.25, 13.55));
    second.cubicTo(point(4.15, 12.32), point(3.10, 9.83), point(3.70, 7.47));
    return {first, second};
}

}  // namespace

void paint(QPainter& painter, const QColor& colour, qreal width) {
    const auto paths = strokes();
    QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawPath(paths[0]);
    QColor faded = colour;
    faded.setAlphaF(colour.alphaF() * 0.58);
    pen.setColor(faded);
    painter.setPen(pen);
    painter.drawPath(paths[1]);
}

}  // namespace vantorel::app::VantorelMark
