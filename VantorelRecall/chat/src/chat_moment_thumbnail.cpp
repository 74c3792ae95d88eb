#include "vantorel/chat/chat_moment_thumbnail.hpp"

#include <QPainter>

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

void ChatMomentThumbnail::componentComplete() {
    QQuickPaintedItem::componentComplete();
    load();
}

void ChatMomentThumbnail::load() {
    const std::uint64_t request = ++request_;
    image_.reset();
    loadFinished_ = false;
    if (loader_ == nullptr || momentID_.isEmpty()) {
        loadFinished_ = true;
        Q_EMIT loadStateChanged();
        update();
        return;
    }
    Q_EMIT loadStateChanged();
    update();
    timeline::RecallThumbnailCache::shared().image(
        momentID_, loader_->bytesLoader(), [self = QPointer(this), request](timeline::ThumbnailPtr image) {
            if (self.isNull() || self->request_ != request) return;
            self->image_ = std::move(image);
            self->loadFinished_ = true;
            Q_EMIT self->loadStateChanged();
            self->update();
        });
}

void ChatMomentThumbnail::paint(QPainter* painter) {
    if (image_ == nullptr || image_->format != timeline::PixelPicture::Format::bgra) return;
    // A view of the cache's pixels, not a copy: the painter reads them while this runs.
    const QImage picture(image_->data.data(), image_->width, image_->height, image_->width * 4,
                         QImage::Format_ARGB32);
    const QSizeF box = size();
    const double scale = std::max(box.width() / picture.width(), box.height() / picture.height());
    const QSizeF drawn(picture.width() * scale, picture.height() * scale);
    const QRectF target(QPointF((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2), drawn);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipRect(QRectF(QPointF(0, 0), box));
    painter->drawImage(target, picture);
}

}  // namespace vantorel::chat
