#include "vantorel/timeline/scroll_scrubber.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vantorel::timeline {

ScrollScrubber::ScrollScrubber(OnScroll onScroll, Clock clock, ScrubFrameMetrics metrics)
    : onScroll_(std::move(onScroll)), clock_(std::move(clock)), metrics_(std::move(metrics)) {}

void ScrollScrubber::eventAccepted(double at) {
    lastEventTime_ = at;
    isScrolling_ = true;
    // The first frame after an event steps by the nominal interval and records no interval.
    lastFrameTime_ = 0;
    frameClockRunning_ = true;
}

void ScrollScrubber::acceptLine(double delta) {
    pendingDirect_ += delta;
    pendingIsPrecise_ = false;
    pendingEnd_ = true;
    eventAccepted(clock_());
}

void ScrollScrubber::acceptPrecise(double delta, ScrollPhase phase, double at) {
    switch (phase) {
        case ScrollPhase::began:
            flick_.reset();
            inertia_.fingerMoved(delta);
            break;
        case ScrollPhase::changed:
            inertia_.fingerMoved(delta);
            pendingDirect_ += delta;
            flick_.record(delta, at);
            break;
        case ScrollPhase::ended:
            inertia_.release(flick_.releaseVelocity(at));
            pendingEnd_ = true;
            break;
        case ScrollPhase::cancelled:
            flick_.reset();
            pendingEnd_ = true;
            break;
        case ScrollPhase::none:
        case ScrollPhase::stationary:
        case ScrollPhase::mayBegin:
            pendingDirect_ += delta;
            break;
    }
    pendingIsPrecise_ = true;
    eventAccepted(at);
}

void ScrollScrubber::frame(double timestamp) {
    const double previous = lastFrameTime_;
    lastFrameTime_ = timestamp;
    const double direct = pendingDirect_;
    pendingDirect_ = 0;
    const double dt = previous == 0 ? nominalFrame : std::min(timestamp - previous, longestFrame);
    const double travel = inertia_.step(dt);
    if (direct + travel != 0) {
        const double started = clock_();
        if (onScroll_) onScroll_(direct + travel, pendingIsPrecise_, false);
        metrics_.record(previous == 0 ? std::nullopt : std::optional(timestamp - previous), clock_() - started);
    }
    if (direct != 0 || inertia_.velocity != 0) return;
    const bool idle = isScrolling_ && clock_() - lastEventTime_ >= quietEnd;
    if (!pendingEnd_ && !idle) return;
    pendingEnd_ = false;
    isScrolling_ = false;
    const double started = clock_();
    if (onScroll_) onScroll_(0, pendingIsPrecise_, true);
    lastMetricsLine_ = metrics_.finish(clock_() - started);
    if (lastMetricsLine_) {
        std::puts(lastMetricsLine_->c_str());
        std::fflush(stdout);
    }
    lastFrameTime_ = 0;
    frameClockRunning_ = false;
}

std::optional<double> scrubDelta(double deltaX, double deltaY, bool verticalBelongsToDocument) {
    if (std::abs(deltaX) > std::abs(deltaY)) return deltaX;
    if (verticalBelongsToDocument) return std::nullopt;
    return deltaY;
}

bool documentKeepsVerticalScroll(double areaWidth, double areaHeight, double windowWidth) {
    return areaWidth > 40 && areaHeight > 80 && areaWidth < 0.72 * windowWidth;
}

}  // namespace vantorel::timeline
