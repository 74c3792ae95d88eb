// Turns wheel and trackpad events into per-frame scrub deltas: event deltas are summed until the
// next frame, a trackpad flick coasts on with ScrubInertia (the system's own momentum events are
// swallowed), at most one scroll callback is made per frame, and exactly one ended callback
// follows when the gesture and its coasting are over (or 75 ms after the last event when the
// device reports no end). The clock and the frame source are injected: the caller feeds frames
// while frameClockWanted() is true. Owner's thread only (the GUI thread in the application).
#pragma once

#include <functional>
#include <optional>

#include "vantorel/timeline/scrub_frame_metrics.hpp"
#include "vantorel/timeline/scrub_inertia.hpp"

namespace vantorel::timeline {

enum class ScrollPhase { none, began, changed, ended, cancelled, stationary, mayBegin };

class ScrollScrubber {
public:
    static constexpr double quietEnd = 0.075;
    static constexpr double nominalFrame = 1.0 / 120.0;
    static constexpr double longestFrame = 0.05;

    using OnScroll = std::function<void(double delta, bool isPrecise, bool ended)>;
    // Seconds of a monotonic clock.
    using Clock = std::function<double()>;

    ScrollScrubber(OnScroll onScroll, Clock clock, ScrubFrameMetrics metrics);

    void setOnScroll(OnScroll onScroll) { onScroll_ = std::move(onScroll); }
    void setMetrics(ScrubFrameMetrics metrics) { metrics_ = std::move(metrics); }
    // A notched wheel tick: delivered on the next frame and ends the scrub one frame later.
    void acceptLine(double delta);
    // A precise (trackpad) event; events with a momentum phase must not be passed in.
    void acceptPrecise(double delta, ScrollPhase phase, double at);
    // One display frame at the given timestamp (seconds of the frame clock).
    void frame(double timestamp);

    // True while the scrubber needs frames (a scrub or coast is under way).
    [[nodiscard]] bool frameClockWanted() const { return frameClockRunning_; }
    [[nodiscard]] const ScrubInertia& inertia() const { return inertia_; }
    // The summary line of the last finished scrub when metrics are enabled.
    [[nodiscard]] const std::optional<std::string>& lastMetricsLine() const { return lastMetricsLine_; }

private:
    void eventAccepted(double at);

    OnScroll onScroll_;
    Clock clock_;
    ScrubFrameMetrics metrics_;
    std::optional<std::string> lastMetricsLine_;
    double pendingDirect_ = 0;
    bool pendingIsPrecise_ = true;
    bool pendingEnd_ = false;
    bool isScrolling_ = false;
    double lastEventTime_ = 0;
    double lastFrameTime_ = 0;
    bool frameClockRunning_ = false;
    ScrubInertia inertia_;
    FlickSampler flick_;
};

// Which delta of a wheel event scrubs: the horizontal one when it dominates, else the vertical
// one unless a document under the pointer scrolls vertically (then none: the event passes on).
std::optional<double> scrubDelta(double deltaX, double deltaY, bool verticalBelongsToDocument);

// A scroll area keeps vertical wheel events when it is wider than 40, taller than 80 and narrower
// than 0.72 of the window.
bool documentKeepsVerticalScroll(double areaWidth, double areaHeight, double windowWidth);

}  // namespace vantorel::timeline
