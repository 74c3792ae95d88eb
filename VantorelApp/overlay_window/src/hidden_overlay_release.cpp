#include "vantorel/app_overlay/hidden_overlay_release.hpp"

#include <malloc.h>

namespace vantorel::app_overlay {

HiddenOverlayRelease::HiddenOverlayRelease(std::chrono::milliseconds delay, std::function<void()> release,
                                           shell::NotificationBus& bus, QObject* parent)
    : QObject(parent), release_(std::move(release)) {
    timer_.setSingleShot(true);
    timer_.setInterval(delay);
    connect(&timer_, &QTimer::timeout, this, [this] { release_(); });
    connect(&bus, &shell::NotificationBus::recallWillHide, this, [this] { timer_.start(); });
    connect(&bus, &shell::NotificationBus::recallDidOpen, this, [this] { timer_.stop(); });
}

void releaseOverlayCaches(timeline::RecallDecodedImageCache& stills, timeline::RecallThumbnailCache& thumbnails,
                          overlay::RecallImageRepository& images, QThreadPool& background) {
    stills.clearSensitiveData();
    thumbnails.clearSensitiveData();
    images.clearSensitiveData();
    background.start([] { ::malloc_trim(0); });
}

}  // namespace vantorel::app_overlay
