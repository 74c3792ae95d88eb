// Paints what lies behind the history text, over the visible area only: a rounded card in the
// accent colour under the playhead's slot, a fainter one under the slot beneath the pointer, a
// thin vertical time spine, and a bar and dot on the spine beside the playhead's slot. The
// rectangles come from HistoryDocumentController in document coordinates; this item sits
// under the scrolled text and shifts them by the scroll offset and the text's padding.
// Threading: GUI thread (properties); paint() runs where Qt Quick renders painted items.
#pragma once

#include <QQuickPaintedItem>
#include <QRectF>
#include <qqmlregistration.h>

namespace vantorel::summaries {

class HistoryDecorationItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QRectF highlightRect MEMBER highlightRect_ WRITE setHighlightRect NOTIFY decorationChanged)
    Q_PROPERTY(QRectF hoverRect MEMBER hoverRect_ WRITE setHoverRect NOTIFY decorationChanged)
    Q_PROPERTY(qreal contentY MEMBER contentY_ WRITE setContentY NOTIFY decorationChanged)
    Q_PROPERTY(qreal horizontalInset MEMBER horizontalInset_ NOTIFY decorationChanged)
    Q_PROPERTY(qreal verticalInset MEMBER verticalInset_ NOTIFY decorationChanged)

public:
    explicit HistoryDecorationItem(QQuickItem* parent = nullptr);

    void setHighlightRect(const QRectF& rect);
    void setHoverRect(const QRectF& rect);
    void setContentY(qreal contentY);
    void paint(QPainter* painter) override;

    // The card of a slot whose text has the bounds `text`, in this item's coordinates.
    [[nodiscard]] QRectF cardFor(const QRectF& text) const;
    [[nodiscard]] qreal spineX() const;

Q_SIGNALS:
    void decorationChanged();

private:
    void changed();

    QRectF highlightRect_;
    QRectF hoverRect_;
    qreal contentY_ = 0;
    qreal horizontalInset_ = 8;
    qreal verticalInset_ = 14;
};

}  // namespace vantorel::summaries
