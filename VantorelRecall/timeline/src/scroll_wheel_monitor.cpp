#include "vantorel/timeline/scroll_wheel_monitor.hpp"

#include <QQuickWindow>
#include <QWheelEvent>

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/common/clock.hpp"
#include "vantorel/shell/engine_services.hpp"

namespace vantorel::timeline {

ScrubPerformanceRun ScrubPerformanceRun::of(const common::Environment& environment) {
    ScrubPerformanceRun run{.logFrames = environment.value("VANTOREL_UI_PERF_LOG") == "1"};
    if (environment.value("VANTOREL_UI_PERF_AUTORUN") == "1") {
        const auto delay = environment.value("VANTOREL_UI_PERF_AUTORUN_DELAY_MS");
        const std::optional<std::string> delayText = delay ? std::optional<std::string>(*delay) : std::nullopt;
        run.autorunDelayMs = std::max(0, ScrollWheelMonitor::stressDelayMs(delayText ? delayText->c_str() : nullptr));
    }
    return run;
}

ScrollFence::ScrollFence(QQuickItem* parent) : QQuickItem(parent) {}

ScrollFence::ScrollFence(ScrollFenceRegistry& fences, QQuickItem* parent) : QQuickItem(parent) {
    fences.registerFence(this);
}

void ScrollFence::classBegin() {
    QQuickItem::classBegin();
    if (auto* fences = shell::EngineServices::of<ScrollFenceRegistry>(this)) fences->registerFence(this);
}

void ScrollFenceRegistry::prune() {
    std::erase_if(fences_, [](const QPointer<QQuickItem>& f) { return f.isNull(); });
}

void ScrollFenceRegistry::registerFence(QQuickItem* fence) {
    prune();
    fences_.emplace_back(fence);
}

bool ScrollFenceRegistry::contains(QPointF windowPoint, QQuickWindow* window) {
    prune();
    for (const auto& fence : fences_) {
        // isVisible() is false too when an ancestor is hidden.
        if (fence->window() == window && fence->isVisible() &&
            fence->mapRectToScene(fence->boundingRect()).contains(windowPoint)) {
            return true;
        }
    }
    return false;
}

ScrollWheelMonitor::ScrollWheelMonitor(ScrollFenceRegistry& fences, QQuickItem* parent) : ScrollWheelMonitor(parent) {
    fences_ = &fences;
}

ScrollWheelMonitor::ScrollWheelMonitor(QQuickItem* parent)
    : QQuickItem(parent),
      scrubber_([this](double delta, bool isPrecise, bool ended) { Q_EMIT scrolled(delta, isPrecise, ended); },
                [this] { return now(); }, ScrubFrameMetrics(false)) {
    made_ = common::steady_now();
    frames_.setTimerType(Qt::PreciseTimer);
    frames_.setInterval(int(1000 / framesPerSecond));
    connect(&frames_, &QTimer::timeout, this, &ScrollWheelMonitor::frame);
    stress_.setSingleShot(true);
    // A parent given here set the window before this class's itemChange could see it.
    watchWindow(window());
}

void ScrollWheelMonitor::watchWindow(QQuickWindow* window) {
    if (watched_ == window) return;
    if (watched_) watched_->removeEventFilter(this);
    watched_ = window;
    if (watched_) watched_->installEventFilter(this);
}

void ScrollWheelMonitor::classBegin() {
    QQuickItem::classBegin();
    if (!fences_) fences_ = shell::EngineServices::of<ScrollFenceRegistry>(this);
    if (const auto* run = shell::EngineServices::of<ScrubPerformanceRun>(this)) {
        scrubber_.setMetrics(ScrubFrameMetrics(run->logFrames));
        if (run->autorunDelayMs) startStressDriver(*run->autorunDelayMs);
    }
}

ScrollWheelMonitor::~ScrollWheelMonitor() {
    if (watched_) watched_->removeEventFilter(this);
}

double ScrollWheelMonitor::now() const {
    return std::chrono::duration<double>(common::steady_now() - made_).count() + 1;
}

void ScrollWheelMonitor::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemSceneChange) watchWindow(value.window);
    QQuickItem::itemChange(change, value);
}

bool ScrollWheelMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && watched == watched_ && watched_->isVisible()) {
        return handleWheel(static_cast<QWheelEvent*>(event));
    }
    return QQuickItem::eventFilter(watched, event);
}

namespace {

// The topmost visible item under the point, leaving out the monitor itself.
QQuickItem* deepestAt(QQuickItem* item, QPointF windowPoint, const QQuickItem* skip) {
    const auto children = item->childItems();
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        QQuickItem* candidate = *child;
        if (candidate == skip || !candidate->isVisible()) continue;
        if (candidate->contains(candidate->mapFromScene(windowPoint))) {
            return deepestAt(candidate, windowPoint, skip);
        }
    }
    return item;
}

}  // namespace

bool ScrollWheelMonitor::verticalBelongsToDocument(QPointF windowPoint) const {
    for (QQuickItem* up = deepestAt(watched_->contentItem(), windowPoint, this); up != nullptr; up = up->parentItem()) {
        if (up->inherits("QQuickFlickable")) {
            return documentKeepsVerticalScroll(up->width(), up->height(), watched_->width());
        }
    }
    return false;
}

bool ScrollWheelMonitor::handleWheel(QWheelEvent* wheel) {
    const QPointF point = wheel->position();
    if (fences_ && fences_->contains(point, watched_)) return false;
    const bool precise = !wheel->pixelDelta().isNull();
    const QPointF delta = precise ? QPointF(wheel->pixelDelta()) : QPointF(wheel->angleDelta()) / 120.0;
    const bool vertical = std::abs(delta.x()) <= std::abs(delta.y());
    const auto scrub = scrubDelta(delta.x(), delta.y(), vertical && verticalBelongsToDocument(point));
    if (!scrub) return false;
    if (!precise) {
        scrubber_.acceptLine(*scrub);
    } else {
        switch (wheel->phase()) {
            case Qt::ScrollMomentum:
                return true;  // the system's own coasting: ours replaces it
            case Qt::ScrollBegin:
                scrubber_.acceptPrecise(*scrub, ScrollPhase::began, now());
                break;
            case Qt::ScrollUpdate:
                scrubber_.acceptPrecise(*scrub, ScrollPhase::changed, now());
                break;
            case Qt::ScrollEnd:
                scrubber_.acceptPrecise(*scrub, ScrollPhase::ended, now());
                break;
            case Qt::NoScrollPhase:
                scrubber_.acceptPrecise(*scrub, ScrollPhase::none, now());
                break;
        }
    }
    ensureFrames();
    return true;
}

void ScrollWheelMonitor::ensureFrames() {
    if (scrubber_.frameClockWanted() && !frames_.isActive()) frames_.start();
}

void ScrollWheelMonitor::frame() {
    scrubber_.frame(now());
    if (!scrubber_.frameClockWanted()) frames_.stop();
}

int ScrollWheelMonitor::stressDelayMs(const char* value) {
    if (value == nullptr) return 750;
    std::string_view text(value);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int delay = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), delay);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 750;
    return delay;
}

void ScrollWheelMonitor::startStressDriver(int delayMs) {
    stress_.disconnect();
    connect(&stress_, &QTimer::timeout, this, [this] { playStressGesture(0, 0); });
    stress_.start(delayMs);
}

// Four gestures: began (-8), 18 changed events 8 ms apart (-12, -15, -18, -21 by gesture), ended,
// then 180 ms of rest.
void ScrollWheelMonitor::playStressGesture(int gesture, int event) {
    if (gesture >= 4) return;
    int nextDelay = 8;
    if (event == 0) {
        scrubber_.acceptPrecise(-8, ScrollPhase::began, now());
        nextDelay = 0;
    } else if (event <= 18) {
        scrubber_.acceptPrecise(-(12 + 3 * gesture), ScrollPhase::changed, now());
    } else {
        scrubber_.acceptPrecise(0, ScrollPhase::ended, now());
        nextDelay = 180;
    }
    ensureFrames();
    const int nextGesture = event > 18 ? gesture + 1 : gesture;
    const int nextEvent = event > 18 ? 0 : event + 1;
    stress_.disconnect();
    connect(&stress_, &QTimer::timeout, this,
            [this, nextGesture, nextEvent] { playStressGesture(nextGesture, nextEvent); });
    stress_.start(nextDelay);
}

}  // namespace vantorel::timeline
