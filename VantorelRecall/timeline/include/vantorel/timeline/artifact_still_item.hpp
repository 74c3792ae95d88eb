// The item that shows one decoded still, letterboxed (the whole picture, aspect kept, centred)
// over a transparent background, and owns the opacity of its content: immediate changes, and
// fades that start from the opacity currently on screen so a fade cut short continues smoothly.
// The still player drives two of them for its cross-fade. The frame is converted to BGRA once
// when it is displayed; the copy is wiped when it is replaced or the item goes.
// Threading: GUI thread; the scene graph reads the converted picture while the GUI thread waits.
#pragma once

#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <QVariantAnimation>

#include <optional>

#include "vantorel/timeline/still_slot.hpp"

namespace vantorel::timeline {

class ArtifactStillItem : public QQuickItem, public StillSlot {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double contentOpacity READ contentOpacity NOTIFY contentOpacityChanged)
    Q_PROPERTY(bool showsFrame READ showsFrame NOTIFY showsFrameChanged)
public:
    explicit ArtifactStillItem(QQuickItem* parent = nullptr);
    ~ArtifactStillItem() override;

    void display(const DisplayFramePtr& frame) override;
    void clearDisplayedContent() override;
    void setContentOpacity(double opacity) override;
    void animateContentOpacity(double to, double seconds, CubicBezier curve) override;

    [[nodiscard]] double contentOpacity() const { return opacity(); }
    [[nodiscard]] bool showsFrame() const { return displayedFrame_ != nullptr; }
    [[nodiscard]] bool isFading() const { return fade_.state() == QAbstractAnimation::Running; }
    // Where the picture lands inside the item.
    [[nodiscard]] QRectF letterboxRect() const;

Q_SIGNALS:
    void contentOpacityChanged();
    void showsFrameChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    void applyOpacity(double opacity);

    DisplayFramePtr displayedFrame_;
    std::optional<PixelPicture> picture_;
    bool pictureChanged_ = false;
    QVariantAnimation fade_;
};

}  // namespace vantorel::timeline
