#include "vantorel/recall/recall_scrims.hpp"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include <initializer_list>
#include <utility>

namespace vantorel::recall {
namespace {

QColor black(double opacity) {
    return QColor::fromRgbF(0, 0, 0, float(opacity));
}

// A gradient over the whole of the rectangle it fills, from its top down or from its left across.
QBrush gradient(Qt::Orientation orientation, std::initializer_list<std::pair<double, QColor>> stops) {
    QLinearGradient fill(0, 0, orientation == Qt::Horizontal ? 1 : 0, orientation == Qt::Vertical ? 1 : 0);
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    for (const auto& [position, color] : stops) fill.setColorAt(position, color);
    return fill;
}

}  // namespace

RecallScrims::RecallScrims(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void RecallScrims::setTopAndSides(bool shown) {
    if (shown == topAndSides_) return;
    topAndSides_ = shown;
    Q_EMIT topAndSidesChanged();
    update();
}

void RecallScrims::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) update();
}

void RecallScrims::paint(QPainter* painter) {
    const QRectF whole(0, 0, width(), height());
    if (topAndSides_) {
        painter->fillRect(QRectF(0, 0, width(), height() * 0.23),
                          gradient(Qt::Vertical, {{0, black(0.29)}, {1, Qt::transparent}}));
        painter->fillRect(whole,
                          gradient(Qt::Horizontal, {{0, black(0.17)}, {0.5, Qt::transparent}, {1, black(0.11)}}));
    }
    painter->fillRect(
        whole,
        gradient(Qt::Vertical, {{0.52, Qt::transparent}, {0.7, black(0.4)}, {0.8, black(0.84)}, {1, black(0.9)}}));
}

}  // namespace vantorel::recall
