// Hands back what the overlay only needs on screen once it has stayed hidden a while: the
// decoded stills, thumbnails and fetched artifact bytes are caches the next showing fills again,
// and a day spent recording with the overlay hidden should not hold the last review's hundreds
// of megabytes. Follows the bus's recall-did-open and recall-will-hide.
// Threading: GUI thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>

#include <chrono>
#include <functional>

#include "vantorel/overlay/recall_image_repository.hpp"
#include "vantorel/shell/notification_bus.hpp"
#include "vantorel/timeline/recall_image_caches.hpp"

namespace vantorel::app_overlay {

class HiddenOverlayRelease : public QObject {
    Q_OBJECT
public:
    // How long the overlay stays hidden before its caches go.
    static constexpr std::chrono::seconds standardDelay{60};

    // Following `bus`, which outlives it.
    HiddenOverlayRelease(std::chrono::milliseconds delay, std::function<void()> release, shell::NotificationBus& bus,
                         QObject* parent = nullptr);

private:
    QTimer timer_;
    std::function<void()> release_;
};

// The overlay's decoded stills and thumbnails and the artifact bytes `images` fetched, released,
// and the allocator's freed pages returned (off the GUI thread, on `background`).
void releaseOverlayCaches(timeline::RecallDecodedImageCache& stills, timeline::RecallThumbnailCache& thumbnails,
                          overlay::RecallImageRepository& images, QThreadPool& background);

}  // namespace vantorel::app_overlay
