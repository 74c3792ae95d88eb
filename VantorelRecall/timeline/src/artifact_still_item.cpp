#include "vantorel/timeline/artifact_still_item.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QScreen>
#include <QSGTexture>
#include <QThreadPool>

#include <algorithm>

#include "vantorel/common/clock.hpp"
#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/shell/engine_services.hpp"
#include "vantorel/timeline/recall_image_caches.hpp"

namespace vantorel::timeline {

namespace {

// The longest a step is taken to need to reach the screen: two frames at 60 Hz.
constexpr qint64 kMostFrameLatencyNs = 33'000'000;

// A fade steps once a refresh of the window's screen (60 Hz where the screen reports none): a frame
// drawn sooner than the screen shows the last one is never seen.
int refreshIntervalMs(const QQuickWindow* window) {
    const QScreen* screen = window != nullptr ? window->screen() : nullptr;
    const double hertz = screen != nullptr && screen->refreshRate() > 0 ? screen->refreshRate() : 60;
    return std::max(1, int(1000 / hertz));
}

}  // namespace

StillConverters::StillConverters() {
    // Two at once, as the cross-fade shows two stills.
    pool_.setMaxThreadCount(2);
    pool_.setObjectName(QStringLiteral("vantorel-still-converters"));
}

StillConverters::~StillConverters() = default;

QImage displayImage(const RecallDisplayFrame& frame) {
    PixelPicture converted = frame.readPixels([&] { return toBgra(frame); });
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
    fadeTimer_.setSingleShot(true);
    connect(&fadeTimer_, &QTimer::timeout, this, &ArtifactStillItem::advanceFade);
    // An item made with its parent already in a window got that window before this constructor.
    followFrames(window());
}

ArtifactStillItem::~ArtifactStillItem() = default;

void ArtifactStillItem::applyOpacity(double value) {
    if (opacity() == value) return;
    // A picture that arrived while nothing of it could be seen joins the scene with this step.
    if (opacity() == 0 && pictureChanged_) update();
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
    auto* converters = shell::EngineServices::of<StillConverters>(this);
    QThreadPool& pool = converters != nullptr ? converters->pool() : *QThreadPool::globalInstance();
    pool.start([self = QPointer(this), frame, generation] {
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
        // A picture already seen is drawn at once. One at no opacity (the still a fade brings in)
        // changes nothing on screen until the fade's first step, which asks for its own frame.
        if (opacity() > 0) {
            update();
            drawNow();
        }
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
    fadeStarted_ = common::steady_now();
    fadeTimer_.start(refreshIntervalMs(window()));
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
    advanceFade();
}

void ArtifactStillItem::advanceFade() {
    if (!fading_) return;
    // The value for when the frame being made will be on screen.
    const auto now = common::steady_now();
    const std::int64_t fadedNs = std::chrono::nanoseconds(now - fadeStarted_).count();
    const double progress = double(fadedNs + frameLatencyNs_) / (double(fadeMs_) * 1e6);
    stepTaken_ = now;
    if (progress >= 1) {
        stopFade();
        applyOpacity(fadeTo_);
        return;
    }
    applyOpacity(fadeFrom_ + (fadeTo_ - fadeFrom_) * fadeCurve_.valueForProgress(progress));
    // The step's own change asks the window for its frame; the next step waits a refresh.
    fadeTimer_.start(refreshIntervalMs(window()));
}

void ArtifactStillItem::stopFade() {
    fading_ = false;
    fadeTimer_.stop();
}

void ArtifactStillItem::followFrames(QQuickWindow* window) {
    disconnect(frameClock_);
    // Each swap measures how long a step took to reach the screen, so that the next step takes
    // the fade's value for when its frame will.
    if (window != nullptr) {
        frameClock_ = connect(window, &QQuickWindow::frameSwapped, this, [this] {
            if (stepTaken_) {
                frameLatencyNs_ = std::min<qint64>(std::chrono::nanoseconds(common::steady_now() - *stepTaken_).count(),
                                                   kMostFrameLatencyNs);
                stepTaken_.reset();
            }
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
    // Nothing of a picture at no opacity is seen, yet a renderer that repaints what changed
    // (the software one) would redraw the whole window under and over a new one: it joins the
    // scene with the first step that shows it.
    if (opacity() == 0 && pictureChanged_) return node;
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
