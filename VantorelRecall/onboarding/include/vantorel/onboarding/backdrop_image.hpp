// What lies behind a floating card. Without a compositor an X11 window cannot show the windows
// under it, so the card is dressed with a snapshot of the screen taken just before it appears:
// the sharp snapshot fills the window where the card's rounded corners leave it bare, and a
// blurred copy stands in for the frosted material inside the card. The snapshot is not refreshed
// while the card is up.
// Threading: blurredBackdrop is a pure function, safe on any thread; BackdropImage is a Quick
// item of the GUI thread (paint() runs on the render thread while the GUI thread waits).
#pragma once

#include <QtGui/QImage>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickPaintedItem>

namespace vantorel::onboarding {

// A soft blur of `image` (three box passes, close to a Gaussian of about `radius` pixels);
// pixels beyond the edges count as copies of the edge. A radius of 0 or less returns the image
// as it is.
[[nodiscard]] QImage blurredBackdrop(const QImage& image, int radius);

// Draws `image` at its own size from the item's top-left corner (its pixel density kept),
// clipped to the item and to a rounded rectangle of `cornerRadius`.
class BackdropImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)

public:
    explicit BackdropImage(QQuickItem* parent = nullptr);

    [[nodiscard]] QImage image() const { return image_; }
    void setImage(const QImage& image);
    [[nodiscard]] qreal cornerRadius() const noexcept { return cornerRadius_; }
    void setCornerRadius(qreal radius);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void imageChanged();
    void cornerRadiusChanged();

private:
    QImage image_;
    qreal cornerRadius_ = 0;
};

}  // namespace vantorel::onboarding
