#include "vantorel/recall/recall_thumbnail_image.hpp"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>

namespace vantorel::recall {

RecallThumbnailImage::RecallThumbnailImage(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void RecallThumbnailImage::setMomentID(const QString& id) {
    if (id == momentID_) return;
    momentID_ = id;
    Q_EMIT momentIDChanged();
    load();
}

void RecallThumbnailImage::setFilmstrip(SearchFilmstripModel* filmstrip) {
    if (filmstrip == filmstrip_) return;
    filmstrip_ = filmstrip;
    Q_EMIT momentIDChanged();
    load();
}

void RecallThumbnailImage::load() {
    const std::uint64_t request = ++request_;
    auto& cache = timeline::RecallThumbnailCache::shared();
    show(momentID_.isEmpty() ? nullptr : cache.cached(momentID_));
    if (image_ || momentID_.isEmpty() || !filmstrip_ || !filmstrip_->thumbnailLoader()) return;
    QPointer<RecallThumbnailImage> self(this);
    cache.image(momentID_, filmstrip_->thumbnailLoader(), [self, request](timeline::ThumbnailPtr image) {
        if (self && self->request_ == request) self->show(std::move(image));
    });
}

void RecallThumbnailImage::show(timeline::ThumbnailPtr image) {
    const bool had = image_ != nullptr;
    image_ = std::move(image);
    if (had != (image_ != nullptr)) Q_EMIT hasImageChanged();
    update();
}

void RecallThumbnailImage::paint(QPainter* painter) {
    if (!image_ || image_->format != timeline::PixelPicture::Format::bgra || image_->width <= 0 ||
        image_->height <= 0) {
        return;
    }
    // Wraps the cache's pixels without copying them; image_ keeps them alive while painting.
    const QImage picture(image_->data.data(), image_->width, image_->height, image_->width * 4, QImage::Format_ARGB32);
    const double scale = std::max(width() / image_->width, height() / image_->height);
    const QSizeF drawn(image_->width * scale, image_->height * scale);
    const QRectF target((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipRect(boundingRect());
    painter->drawImage(target, picture);
}

}  // namespace vantorel::recall
