#include "vantorel/timeline/recall_image_caches.hpp"

#include <QImage>
#include <QPainter>
#include <QMetaObject>

#include <libyuv/convert_argb.h>

#include <algorithm>

#include "vantorel/timeline/recall_frame_decoder.hpp"

namespace vantorel::timeline {

namespace {

// Decodes with `decoder` on the cache's pool, makes there what the cache keeps of the frame
// (`make`), and hands that back on the cache's thread, unless the cache is gone by then. The
// decoder outlives the pool's work: the cache waits for its pool as it goes.
template <typename Cache, typename Make, typename Then>
void decodeOffThread(Cache* cache, RecallFrameDecoder& decoder, QThreadPool& pool, common::SecureBuffer bytes,
                     DecodePriority priority, Make make, Then then) {
    auto shared = std::make_shared<common::SecureBuffer>(std::move(bytes));
    pool.start(
        [cache = QPointer<Cache>(cache), &decoder, shared, make = std::move(make), then = std::move(then)]() mutable {
            DisplayFramePtr frame = decoder.decode(shared->span());
            shared->clear();
            if (cache.isNull()) return;
            auto made = make(std::move(frame));
            QMetaObject::invokeMethod(
                cache.data(), [then = std::move(then), made = std::move(made)]() mutable { then(std::move(made)); },
                Qt::QueuedConnection);
        },
        int(priority));
}

// Answers `done` from the cache, or adds it to the waiters of the load of `id` under way;
// else makes the load that `done` is the first waiter of and returns it for the cache to start.
template <typename Value, typename InFlight, typename Done>
std::shared_ptr<InFlight> joinOrBeginLoad(shell::LruCache<QString, Value>& cache,
                                          std::unordered_map<QString, std::shared_ptr<InFlight>>& inFlight,
                                          const QString& id, Done done) {
    if (Value* found = cache.find(id)) {
        done(*found);
        return nullptr;
    }
    if (const auto existing = inFlight.find(id); existing != inFlight.end()) {
        existing->second->waiters.push_back(std::move(done));
        return nullptr;
    }
    auto load = std::make_shared<InFlight>();
    load->waiters.push_back(std::move(done));
    inFlight[id] = load;
    return load;
}

}  // namespace

void paintThumbnailFilling(QPainter& painter, const PixelPicture& picture, const QRectF& box) {
    if (picture.format != PixelPicture::Format::bgra || picture.width <= 0 || picture.height <= 0) return;
    const QImage image(picture.data.data(), picture.width, picture.height, picture.width * 4, QImage::Format_ARGB32);
    const double scale = std::max(box.width() / picture.width, box.height() / picture.height);
    const QSizeF drawn(picture.width * scale, picture.height * scale);
    const QRectF target(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2, drawn.width(),
                        drawn.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(box, Qt::IntersectClip);
    painter.drawImage(target, image);
    painter.restore();
}

PixelPicture toBgra(const RecallDisplayFrame& frame) {
    if (frame.fallbackImage()) {
        const PixelPicture& source = *frame.fallbackImage();
        return {PixelPicture::Format::bgra, source.width, source.height, false,
                common::SecureBuffer::copy_of(source.data.span())};
    }
    if (!frame.pixelBuffer()) return PixelPicture::bgra(0, 0);
    const PixelPicture& yuv = *frame.pixelBuffer();
    PixelPicture out = PixelPicture::bgra(yuv.width, yuv.height, PixelPicture::Contents::overwritten);
    const auto convert = yuv.fullRange ? libyuv::J420ToARGB : libyuv::I420ToARGB;
    convert(yuv.y(), yuv.width, yuv.u(), yuv.chromaWidth(), yuv.v(), yuv.chromaWidth(), out.data.data(), out.width * 4,
            out.width, out.height);
    return out;
}

// One load under way. Its identity is its token: only the entry that is still stored under the
// key may remove itself and store its result.
struct RecallDecodedImageCache::InFlight {
    std::vector<FrameDone> waiters;
    bool cancelled = false;
};

// An evicted still is zeroed when its last holder lets go (its buffer is a SecureBuffer); a
// sensitive-data clear zeroes it at once, even while a view still holds it.
RecallDecodedImageCache::RecallDecodedImageCache(RecallFrameDecoder& decoder, QObject* parent)
    : QObject(parent), decoder_(decoder), frames_(limits, [this](DisplayFramePtr& frame) {
          if (clearing_) frame->wipe();
      }) {
    decoders_.setMaxThreadCount(2);
}

RecallDecodedImageCache::~RecallDecodedImageCache() {
    decoders_.waitForDone();
}

DisplayFramePtr RecallDecodedImageCache::cached(const QString& artifactID) {
    const DisplayFramePtr* found = frames_.find(artifactID);
    return found ? *found : nullptr;
}

bool RecallDecodedImageCache::isInFlight(const QString& artifactID) const {
    return inFlight_.contains(artifactID);
}

void RecallDecodedImageCache::frame(const QString& artifactID, BytesLoader loader, DecodePriority priority,
                                    FrameDone done) {
    auto load = joinOrBeginLoad(frames_, inFlight_, artifactID, std::move(done));
    if (!load) return;
    const std::uint64_t generation = generation_;
    if (!loader) {
        finish(artifactID, load, generation, nullptr);
        return;
    }
    loader(artifactID, [self = QPointer(this), artifactID, load, generation,
                        priority](std::optional<common::SecureBuffer> bytes) mutable {
        if (self.isNull() || load->cancelled) return;
        if (!bytes) {
            self->finish(artifactID, load, generation, nullptr);
            return;
        }
        decodeOffThread(
            self.data(), self->decoder_, self->decoders_, std::move(*bytes), priority,
            [](DisplayFramePtr frame) { return frame; },
            [self, artifactID, load, generation](DisplayFramePtr frame) {
                if (!load->cancelled) self->finish(artifactID, load, generation, std::move(frame));
            });
    });
}

void RecallDecodedImageCache::finish(const QString& artifactID, const std::shared_ptr<InFlight>& load,
                                     std::uint64_t generation, DisplayFramePtr frame) {
    const auto stored = inFlight_.find(artifactID);
    if (stored != inFlight_.end() && stored->second == load) {
        inFlight_.erase(stored);
        if (generation == generation_ && frame) frames_.insert(artifactID, frame, std::size_t(frame->cost()));
    }
    auto waiters = std::move(load->waiters);
    for (FrameDone& waiter : waiters) waiter(frame);
}

void RecallDecodedImageCache::cancel(const QString& artifactID) {
    const auto found = inFlight_.find(artifactID);
    if (found == inFlight_.end()) return;
    const std::shared_ptr<InFlight> load = found->second;
    inFlight_.erase(found);
    load->cancelled = true;
    auto waiters = std::move(load->waiters);
    for (FrameDone& waiter : waiters) waiter(nullptr);
}

void RecallDecodedImageCache::prefetch(const QStringList& artifactIDs, BytesLoader loader) {
    pendingPrefetches_.clear();
    for (const QString& id : artifactIDs) {
        if (!frames_.contains(id) && !inFlight_.contains(id)) pendingPrefetches_.push_back({id, loader});
    }
    pumpPrefetches();
}

void RecallDecodedImageCache::pumpPrefetches() {
    if (activePrefetches_ > 0) return;
    while (activePrefetches_ < maximumConcurrentPrefetches_ && !pendingPrefetches_.empty()) {
        PrefetchRequest request = std::move(pendingPrefetches_.front());
        pendingPrefetches_.pop_front();
        if (frames_.contains(request.artifactID) || inFlight_.contains(request.artifactID)) continue;
        ++activePrefetches_;
        frame(request.artifactID, std::move(request.loader), DecodePriority::utility,
              [self = QPointer(this)](const DisplayFramePtr&) {
                  if (self.isNull()) return;
                  // Further prefetches start from the event loop, not inside this answer.
                  QMetaObject::invokeMethod(
                      self.data(),
                      [self] {
                          --self->activePrefetches_;
                          self->pumpPrefetches();
                      },
                      Qt::QueuedConnection);
              });
    }
}

void RecallDecodedImageCache::prioritizeScrubPreviews() {
    pendingPrefetches_.clear();
    QStringList exact;
    for (const auto& [id, load] : inFlight_) {
        if (id.startsWith(QStringLiteral("gop:"))) exact.push_back(id);
    }
    for (const QString& id : exact) cancel(id);
}

void RecallDecodedImageCache::clearSensitiveData() {
    ++generation_;
    QStringList all;
    for (const auto& [id, load] : inFlight_) all.push_back(id);
    for (const QString& id : all) cancel(id);
    pendingPrefetches_.clear();
    clearing_ = true;
    frames_.clear();
    clearing_ = false;
}

struct RecallThumbnailCache::InFlight {
    std::vector<ThumbnailDone> waiters;
};

RecallThumbnailCache::RecallThumbnailCache(RecallFrameDecoder& decoder, QObject* parent)
    : QObject(parent), decoder_(decoder), images_(limits, [this](ThumbnailPtr& image) {
          if (clearing_) image->data = common::SecureBuffer(image->data.size());
      }) {
    decoders_.setMaxThreadCount(1);
}

RecallThumbnailCache::~RecallThumbnailCache() {
    decoders_.waitForDone();
}

ThumbnailPtr RecallThumbnailCache::cached(const QString& momentID) {
    const ThumbnailPtr* found = images_.find(momentID);
    return found ? *found : nullptr;
}

bool RecallThumbnailCache::isInFlight(const QString& momentID) const {
    return inFlight_.contains(momentID);
}

void RecallThumbnailCache::image(const QString& momentID, BytesLoader loader, ThumbnailDone done) {
    auto load = joinOrBeginLoad(images_, inFlight_, momentID, std::move(done));
    if (!load) return;
    const std::uint64_t generation = generation_;
    if (!loader) {
        finish(momentID, load, generation, nullptr);
        return;
    }
    loader(momentID, [self = QPointer(this), momentID, load, generation](std::optional<common::SecureBuffer> bytes) {
        if (self.isNull()) return;
        if (!bytes) {
            self->finish(momentID, load, generation, nullptr);
            return;
        }
        // The thumbnail is converted where it was decoded: the GUI thread only files it.
        decodeOffThread(
            self.data(), self->decoder_, self->decoders_, std::move(*bytes), DecodePriority::utility,
            [](const DisplayFramePtr& frame) {
                ThumbnailPtr image;
                if (frame) image = std::make_shared<PixelPicture>(toBgra(*frame));
                if (image && image->width == 0) image.reset();
                return image;
            },
            [self, momentID, load, generation](ThumbnailPtr image) {
                self->finish(momentID, load, generation, std::move(image));
            });
    });
}

void RecallThumbnailCache::finish(const QString& momentID, const std::shared_ptr<InFlight>& load,
                                  std::uint64_t generation, ThumbnailPtr image) {
    // Only this load's own entry is removed: after a clear a newer load may own the key.
    const auto stored = inFlight_.find(momentID);
    if (stored != inFlight_.end() && stored->second == load) inFlight_.erase(stored);
    if (generation == generation_ && image) {
        images_.insert(momentID, image, std::size_t(image->width) * std::size_t(image->height) * 4);
    }
    auto waiters = std::move(load->waiters);
    for (ThumbnailDone& waiter : waiters) waiter(image);
}

void RecallThumbnailCache::prefetch(const QStringList& momentIDs, BytesLoader loader) {
    for (const QString& id : momentIDs) {
        if (images_.contains(id) || inFlight_.contains(id)) continue;
        image(id, loader, [](const ThumbnailPtr&) {});
    }
}

void RecallThumbnailCache::clearSensitiveData() {
    ++generation_;
    inFlight_.clear();
    clearing_ = true;
    images_.clear();
    clearing_ = false;
}

}  // namespace vantorel::timeline
