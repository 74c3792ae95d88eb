// The darkening gradients between the recall screen's still and its chrome: one along the top
// (its upper 23 %), one across from each side, and one up from the bottom, each over the one
// before. They keep the header and the bottom rows readable over any still; the bottom one is
// dark enough under the chrome row and the track that their text keeps 4.5:1 over a white still.
// Painted together once for each size, so a frame that redraws the screen (every step of a
// still's fade) blends one picture instead of filling three gradients.
// Threading: GUI thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickPaintedItem>

namespace vantorel::recall {

class RecallScrims : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The top and side gradients; the bottom one is always drawn.
    Q_PROPERTY(bool topAndSides READ topAndSides WRITE setTopAndSides NOTIFY topAndSidesChanged)

public:
    explicit RecallScrims(QQuickItem* parent = nullptr);

    [[nodiscard]] bool topAndSides() const { return topAndSides_; }
    void setTopAndSides(bool shown);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void topAndSidesChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    bool topAndSides_ = true;
};

}  // namespace vantorel::recall
