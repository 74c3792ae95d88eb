#include "vantorel/chat/chat_moment_thumbnail.hpp"

#include <QPainter>
#include <QPainterPath>

#include "vantorel/shell/engine_services.hpp"

namespace vantorel::chat {

ChatMomentThumbnail::ChatMomentThumbnail(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

ChatMomentThumbnail::~ChatMomentThumbnail() = default;

void ChatMomentThumbnail::setMomentID(const QString& momentID) {
    if (momentID == momentID_) return;
    momentID_ = momentID;
    Q_EMIT momentIDChanged();
    if (isComponentComplete()) load();
}

void ChatMomentThumbnail::setLoader(ChatThumbnailLoader* loader) {
    if (loader == loader_) return;
    loader_ = loader;
    Q_EMIT loaderChanged();
    if (isComponentComplete()) load();
}

void ChatMomentThumbnail::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, radius_)) return;
    radius_ = radius;
    Q_EMIT radiusChanged();
    update();
}

void ChatMomentThumbnail::componentComplete() {
    QQuickPaintedItem::componentComplete();
    load();
}

void ChatMomentThumbnail::load() {
    const std::uint64_t request = ++request_;
    image_.reset();
    loadFinished_ = false;
    auto* cache = shell::EngineServices::of<timeline::RecallThumbnailCache>(this);
    if (loader_ == nullptr || cache == nullptr || momentID_.isEmpty()) {
        loadFinished_ = true;
        Q_EMIT loadStateChanged();
        update();
        return;
    }
    Q_EMIT loadStateChanged();
    update();
    cache->image(momentID_, loader_->bytesLoader(), [self = QPointer(this), request](timeline::ThumbnailPtr image) {
        if (self.isNull() || self->request_ != request) return;
        self->image_ = std::move(image);
        self->loadFinished_ = true;
        Q_EMIT self->loadStateChanged();
        self->update();
    });
}

void ChatMomentThumbnail::paint(QPainter* painter) {
    if (!image_) return;
    if (radius_ > 0) {
        QPainterPath rounded;
        rounded.addRoundedRect(boundingRect(), radius_, radius_);
        painter->setClipPath(rounded);
    }
    timeline::paintThumbnailFilling(*painter, *image_, boundingRect());
}

}  // namespace vantorel::chat
