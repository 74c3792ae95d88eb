// The caches between the screens and the still decoder; the composition root holds one of each,
// which the items QML makes read through their engine (shell::EngineServices). RecallDecodedImageCache
// keeps decoded stills by still id (artifact id, "gop:" exact frame, "gop-poster:" key frame);
// RecallThumbnailCache keeps BGRA thumbnails by moment id. Both share one load among concurrent
// requests for a key, decode on a thread pool of their own (the thumbnail cache converts to BGRA
// there too), and forget and zero everything when sensitive data is cleared. An in-flight load
// is guarded by its own entry (its token): a load that was cancelled or cleared and replaced
// never removes or overwrites the newer entry.
// Still prefetches run one at a time, in list order, below the priority of a still being waited
// for. Threading: every call and every callback is on the GUI thread (the thread the cache
// lives on); loaders must call back on that thread too.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/shell/lru_cache.hpp"
#include "vantorel/timeline/recall_display_frame.hpp"
#include "vantorel/timeline/recall_frame_decoder.hpp"

class QPainter;
class QRectF;

namespace vantorel::timeline {

// Fetches encoded bytes by id; answers once, on the GUI thread, with none for a failure.
using BytesDone = std::function<void(std::optional<common::SecureBuffer>)>;
using BytesLoader = std::function<void(const QString& id, BytesDone done)>;

enum class DecodePriority { utility = 0, userInitiated = 1 };

using ThumbnailPtr = std::shared_ptr<PixelPicture>;

// A frame as BGRA pixels (I420 converted with its own range), for thumbnails and the display.
PixelPicture toBgra(const RecallDisplayFrame& frame);

// Draws a BGRA thumbnail to fill `box`, aspect kept and the excess cropped; the painter reads
// the cache's pixels in place. Nothing for an empty or non-BGRA picture.
void paintThumbnailFilling(QPainter& painter, const PixelPicture& picture, const QRectF& box);

class RecallDecodedImageCache : public QObject {
    Q_OBJECT
public:
    static constexpr shell::CacheLimits limits{20, 402'653'184};
    using FrameDone = std::function<void(DisplayFramePtr)>;

    // Decoding with `decoder`, which outlives the cache.
    explicit RecallDecodedImageCache(RecallFrameDecoder& decoder, QObject* parent = nullptr);
    ~RecallDecodedImageCache() override;

    // The cached, shared or newly decoded still, or null; done may run before this returns.
    void frame(const QString& artifactID, BytesLoader loader, DecodePriority priority, FrameDone done);
    [[nodiscard]] DisplayFramePtr cached(const QString& artifactID);
    // Replaces the pending prefetches with the ids neither cached nor loading, and starts the next.
    void prefetch(const QStringList& artifactIDs, BytesLoader loader);
    // Drops pending prefetches and cancels exact-frame ("gop:") loads; their waiters get null.
    void prioritizeScrubPreviews();
    // Cancels every load (waiters get null), drops the prefetches and zeroes the cached stills.
    void clearSensitiveData();

    [[nodiscard]] bool isInFlight(const QString& artifactID) const;
    [[nodiscard]] qsizetype pendingPrefetchCount() const { return qsizetype(pendingPrefetches_.size()); }
    [[nodiscard]] int activePrefetches() const { return activePrefetches_; }
    [[nodiscard]] std::size_t totalCost() const { return frames_.totalCost(); }
    [[nodiscard]] std::size_t cachedCount() const { return frames_.size(); }

private:
    struct InFlight;
    struct PrefetchRequest {
        QString artifactID;
        BytesLoader loader;
    };
    void finish(const QString& artifactID, const std::shared_ptr<InFlight>& load, std::uint64_t generation,
                DisplayFramePtr frame);
    void cancel(const QString& artifactID);
    void pumpPrefetches();

    RecallFrameDecoder& decoder_;
    shell::LruCache<QString, DisplayFramePtr> frames_;
    std::unordered_map<QString, std::shared_ptr<InFlight>> inFlight_;
    std::deque<PrefetchRequest> pendingPrefetches_;
    int activePrefetches_ = 0;
    int maximumConcurrentPrefetches_ = 1;
    std::uint64_t generation_ = 0;
    bool clearing_ = false;
    QThreadPool decoders_;
};

class RecallThumbnailCache : public QObject {
    Q_OBJECT
public:
    static constexpr shell::CacheLimits limits{240, 100'663'296};
    using ThumbnailDone = std::function<void(ThumbnailPtr)>;

    // Decoding with `decoder`, which outlives the cache.
    explicit RecallThumbnailCache(RecallFrameDecoder& decoder, QObject* parent = nullptr);
    ~RecallThumbnailCache() override;

    void image(const QString& momentID, BytesLoader loader, ThumbnailDone done);
    [[nodiscard]] ThumbnailPtr cached(const QString& momentID);
    void prefetch(const QStringList& momentIDs, BytesLoader loader);
    // Forgets and zeroes the thumbnails; a load under way still answers its waiters but is not kept.
    void clearSensitiveData();

    [[nodiscard]] bool isInFlight(const QString& momentID) const;

private:
    struct InFlight;
    void finish(const QString& momentID, const std::shared_ptr<InFlight>& load, std::uint64_t generation,
                ThumbnailPtr image);

    RecallFrameDecoder& decoder_;
    shell::LruCache<QString, ThumbnailPtr> images_;
    std::unordered_map<QString, std::shared_ptr<InFlight>> inFlight_;
    std::uint64_t generation_ = 0;
    bool clearing_ = false;
    QThreadPool decoders_;
};

}  // namespace vantorel::timeline
