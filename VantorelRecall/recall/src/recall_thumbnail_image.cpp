#include "vantorel/recall/recall_thumbnail_image.hpp"

#include <QtGui/QPainter>

#include "vantorel/shell/engine_services.hpp"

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
    auto* cache = shell::EngineServices::of<timeline::RecallThumbnailCache>(this);
    show(momentID_.isEmpty() || !cache ? nullptr : cache->cached(momentID_));
    if (image_ || !cache || momentID_.isEmpty() || !filmstrip_ || !filmstrip_->thumbnailLoader()) return;
    QPointer<RecallThumbnailImage> self(this);
    cache->image(momentID_, filmstrip_->thumbnailLoader(), [self, request](timeline::ThumbnailPtr image) {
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
    if (image_) timeline::paintThumbnailFilling(*painter, *image_, boundingRect());
}

}  // namespace vantorel::recall
