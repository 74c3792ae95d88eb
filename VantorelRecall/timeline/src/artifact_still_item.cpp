#include "vantorel/timeline/artifact_still_item.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QThreadPool>

#include <algorithm>

#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/timeline/recall_image_caches.hpp"

namespace vantorel::timeline {

namespace {

// Converts the frames the items display; two at once, as the cross-fade shows two stills.
QThreadPool& converters() {
    static auto* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

// Between two frames when the window draws none, a fade still moves on this often.
constexpr int kFadeTickMs = 16;
// The longest a frame is taken to need from its polish to the screen: two frames at 60 Hz.
constexpr qint64 kMostFrameLatencyNs = 33'000'000;

}  // namespace

QImage displayImage(const RecallDisplayFrame& frame) {
    PixelPicture converted = [&] {
        const auto reading = frame.lockPixels();
        return toBgra(frame);
    }();
    if (converted.width == 0 || converted.height == 0) return {};
    // I420 converts to BGRA with every alpha byte 255, which is RGB32 as the renderer keeps it;
    // an image read by the fallback reader may carry real transparency.
    const QImage::Format format = frame.fallbackImage() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    auto* pixels = new common::SecureBuffer(std::move(converted.data));
    return QImage(
        pixels->data(), converted.width, converted.height, converted.width * 4, format,
        [](void* held) { delete static_cast<common::SecureBuffer*>(held); }, pixels);
}

ArtifactStillItem::ArtifactStillItem(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    fadeTimer_.setTimerType(Qt::PreciseTimer);
    fadeTimer_.setInterval(kFadeTickMs);
    connect(&fadeTimer_, &QTimer::timeout, this, &ArtifactStillItem::advanceFade);
    // An item made with its parent already in a window got that window before this constructor.
    followFrames(window());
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
    const auto [width, height] = frame->pixelSize();
    if (width == 0 || height == 0) return;
    const bool wasShowing = showsFrame();
    displayedFrame_ = frame;
    preparing_ = true;
    const std::uint64_t generation = ++pictureGeneration_;
    converters().start([self = QPointer(this), frame, generation] {
        QImage picture = displayImage(*frame);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, picture = std::move(picture)]() mutable {
                if (self) self->pictureReady(generation, std::move(picture));
            },
            Qt::QueuedConnection);
    });
    if (!wasShowing) Q_EMIT showsFrameChanged();
}

void ArtifactStillItem::pictureReady(std::uint64_t generation, QImage picture) {
    // A later display() or a clear has replaced the frame this picture was made from.
    if (generation != pictureGeneration_) return;
    preparing_ = false;
    if (!picture.isNull()) {
        picture_ = std::move(picture);
        pictureChanged_ = true;
        update();
        // Drawn within the player's settle wait, so the fade that follows starts from a picture
        // the scene already holds.
        drawNow();
    }
    runReadyWaiters();
}

void ArtifactStillItem::whenReady(std::function<void()> then) {
    if (!preparing_) {
        then();
        return;
    }
    readyWaiters_.push_back(std::move(then));
}

void ArtifactStillItem::runReadyWaiters() {
    auto waiters = std::move(readyWaiters_);
    readyWaiters_.clear();
    for (auto& waiter : waiters) waiter();
}

void ArtifactStillItem::clearDisplayedContent() {
    stopFade();
    const bool wasShowing = showsFrame();
    displayedFrame_.reset();
    picture_ = QImage();
    ++pictureGeneration_;
    preparing_ = false;
    pictureChanged_ = true;
    applyOpacity(0);
    if (wasShowing) Q_EMIT showsFrameChanged();
    update();
    runReadyWaiters();
}

void ArtifactStillItem::setContentOpacity(double value) {
    const double target = std::clamp(value, 0.0, 1.0);
    if (opacity() == target) return;
    stopFade();
    applyOpacity(target);
}

void ArtifactStillItem::animateContentOpacity(double to, double seconds, CubicBezier curve) {
    const double target = std::clamp(to, 0.0, 1.0);
    // What is on screen now, in the middle of a running fade too.
    const double start = opacity();
    stopFade();
    const qint64 milliseconds = qint64(seconds * 1000);
    if (milliseconds <= 0 || start == target) {
        applyOpacity(target);
        return;
    }
    fadeCurve_ = QEasingCurve(QEasingCurve::BezierSpline);
    fadeCurve_.addCubicBezierSegment(curve.first, curve.second, QPointF(1, 1));
    fadeFrom_ = start;
    fadeTo_ = target;
    fadeMs_ = milliseconds;
    fading_ = true;
    fadeClock_.start();
    fadeTimer_.start();
    // The next frame gives the fade its first step; it is drawn at once.
    polish();
    drawNow();
}

void ArtifactStillItem::drawNow() {
    // The window draws on an update request; asked for through the platform, that request comes
    // only after the platform's idle wait between frames.
    if (QQuickWindow* shown = window(); shown != nullptr && shown->isExposed()) {
        QCoreApplication::postEvent(shown, new QEvent(QEvent::UpdateRequest));
    }
}

void ArtifactStillItem::updatePolish() {
    polishClock_.start();
    advanceFade();
}

void ArtifactStillItem::advanceFade() {
    if (!fading_) return;
    // The value for when the frame being made will be on screen.
    const double progress = double(fadeClock_.nsecsElapsed() + frameLatencyNs_) / (double(fadeMs_) * 1e6);
    if (progress >= 1) {
        stopFade();
        applyOpacity(fadeTo_);
        return;
    }
    applyOpacity(fadeFrom_ + (fadeTo_ - fadeFrom_) * fadeCurve_.valueForProgress(progress));
}

void ArtifactStillItem::stopFade() {
    fading_ = false;
    fadeTimer_.stop();
}

void ArtifactStillItem::followFrames(QQuickWindow* window) {
    disconnect(frameClock_);
    // While a fade runs, each frame the window draws asks for the next one, whose polish takes
    // the fade's value for when that frame reaches the screen; each swap measures how long this
    // item's frame took from its polish.
    if (window != nullptr) {
        frameClock_ = connect(window, &QQuickWindow::frameSwapped, this, [this] {
            if (polishClock_.isValid()) {
                frameLatencyNs_ = std::min(polishClock_.nsecsElapsed(), kMostFrameLatencyNs);
                polishClock_.invalidate();
            }
            if (fading_) polish();
        });
    }
}

void ArtifactStillItem::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemSceneChange) followFrames(value.window);
    QQuickItem::itemChange(change, value);
}

QRectF ArtifactStillItem::letterboxRect() const {
    if (picture_.isNull() || width() <= 0 || height() <= 0) return {};
    const double scale = std::min(width() / picture_.width(), height() / picture_.height());
    const double w = picture_.width() * scale;
    const double h = picture_.height() * scale;
    return {(width() - w) / 2, (height() - h) / 2, w, h};
}

QSGNode* ArtifactStillItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    if (picture_.isNull()) {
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
        // The texture shares the picture's pixels; they stay until both have let go of them.
        node->setTexture(window()->createTextureFromImage(picture_));
        pictureChanged_ = false;
    }
    node->setRect(letterboxRect());
    return node;
}

}  // namespace vantorel::timeline
