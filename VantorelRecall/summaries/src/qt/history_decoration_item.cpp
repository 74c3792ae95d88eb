#include "vantorel/summaries/qt/history_decoration_item.hpp"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "vantorel/summaries/qt/day_summary_document.hpp"

namespace vantorel::summaries {
namespace {

constexpr qreal kCardLeft = 4;
constexpr qreal kCardRight = 6;
constexpr qreal kCardRadius = 9;

}  // namespace

HistoryDecorationItem::HistoryDecorationItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void HistoryDecorationItem::setHighlightRect(const QRectF& rect) {
    highlightRect_ = rect;
    changed();
}

void HistoryDecorationItem::setHoverRect(const QRectF& rect) {
    hoverRect_ = rect;
    changed();
}

void HistoryDecorationItem::setContentY(qreal contentY) {
    contentY_ = contentY;
    changed();
}

void HistoryDecorationItem::changed() {
    Q_EMIT decorationChanged();
    update();
}

QRectF HistoryDecorationItem::cardFor(const QRectF& text) const {
    const qreal top = text.top() + verticalInset_ - contentY_ - DaySummaryDocument::cardOutset;
    return {kCardLeft, top, std::max(width() - kCardLeft - kCardRight, 0.0),
            text.height() + 2 * DaySummaryDocument::cardOutset};
}

qreal HistoryDecorationItem::spineX() const {
    return std::round(horizontalInset_ + DaySummaryDocument::spineX);
}

void HistoryDecorationItem::paint(QPainter* painter) {
    const QRectF visible = boundingRect();
    const auto fillCard = [&](const QRectF& text, const QColor& colour) {
        const QRectF card = cardFor(text);
        if (text.isNull() || !card.intersects(visible)) {
            return false;
        }
        QPainterPath path;
        path.addRoundedRect(card, kCardRadius, kCardRadius);
        painter->fillPath(path, colour);
        return true;
    };
    const bool highlighted = fillCard(highlightRect_, DaySummaryDocument::accentColorAt(0.1F));
    fillCard(hoverRect_, QColor::fromRgbF(1, 1, 1, 0.035F));
    painter->fillRect(QRectF(spineX(), visible.top(), 1, visible.height()), QColor::fromRgbF(1, 1, 1, 0.09F));
    if (highlighted) {
        const QRectF card = cardFor(highlightRect_);
        const QColor accent = DaySummaryDocument::accentColor();
        painter->fillRect(QRectF(spineX(), card.top() + 2, 2, card.height() - 4), accent);
        painter->setPen(Qt::NoPen);
        painter->setBrush(accent);
        painter->drawEllipse(QRectF(spineX() - 2.5, card.top() + DaySummaryDocument::cardOutset + 4, 7, 7));
    }
}

}  // namespace vantorel::summaries
