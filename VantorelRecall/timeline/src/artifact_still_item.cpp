#include "vantorel/timeline/artifact_still_item.hpp"

#include <QEasingCurve>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>

#include "vantorel/timeline/recall_image_caches.hpp"

namespace vantorel::timeline {

ArtifactStillItem::ArtifactStillItem(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    connect(&fade_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { applyOpacity(value.toDouble()); });
}

ArtifactStillItem::~ArtifactStillItem() = default;

void ArtifactStillItem::applyOpacity(double value) {
    if (opacity() == value) return;
    setOpacity(value);
    Q_EMIT contentOpacityChanged();
}

void ArtifactStillItem::display(const DisplayFramePtr& frame) {
    if (!frame) {
        clearDisplayedContent();
        return;
    }
    PixelPicture converted = toBgra(*frame);
    if (converted.width == 0 || converted.height == 0) return;
    picture_ = std::move(converted);
    pictureChanged_ = true;
    const bool wasShowing = showsFrame();
    displayedFrame_ = frame;
    if (!wasShowing) Q_EMIT showsFrameChanged();
    update();
}

void ArtifactStillItem::clearDisplayedContent() {
    fade_.stop();
    const bool wasShowing = showsFrame();
    displayedFrame_.reset();
    picture_.reset();
    pictureChanged_ = true;
    applyOpacity(0);
    if (wasShowing) Q_EMIT showsFrameChanged();
    update();
}

void ArtifactStillItem::setContentOpacity(double value) {
    const double target = std::clamp(value, 0.0, 1.0);
    if (opacity() == target) return;
    fade_.stop();
    applyOpacity(target);
}

void ArtifactStillItem::animateContentOpacity(double to, double seconds, CubicBezier curve) {
    const double target = std::clamp(to, 0.0, 1.0);
    // What is on screen now, in the middle of a running fade too.
    const double start = opacity();
    fade_.stop();
    if (seconds > 0 && start != target) {
        QEasingCurve easing(QEasingCurve::BezierSpline);
        easing.addCubicBezierSegment(curve.first, curve.second, QPointF(1, 1));
        fade_.setEasingCurve(easing);
        fade_.setStartValue(start);
        fade_.setEndValue(target);
        fade_.setDuration(int(seconds * 1000));
        fade_.start();
    } else {
        applyOpacity(target);
    }
}

QRectF ArtifactStillItem::letterboxRect() const {
    if (!picture_ || picture_->width == 0 || picture_->height == 0 || width() <= 0 || height() <= 0) return {};
    const double scale = std::min(width() / picture_->width, height() / picture_->height);
    const double w = picture_->width * scale;
    const double h = picture_->height * scale;
    return {(width() - w) / 2, (height() - h) / 2, w, h};
}

QSGNode* ArtifactStillItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    if (!picture_) {
        delete node;
        return nullptr;
    }
    if (node == nullptr) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        pictureChanged_ = true;
    }
    if (pictureChanged_) {
        const QImage view(picture_->data.data(), picture_->width, picture_->height, picture_->width * 4,
                          QImage::Format_ARGB32_Premultiplied);
        // A deep copy: the texture may be uploaded after this picture has been replaced.
        node->setTexture(window()->createTextureFromImage(view.copy()));
        pictureChanged_ = false;
    }
    node->setRect(letterboxRect());
    return node;
}

}  // namespace vantorel::timeline
