// Frame timing of a scrub for performance runs: the intervals between frame callbacks and the time
// each handler took, summed up in one line when the scrub ends. Inert unless enabled (the
// performance run asks for it: ScrubPerformanceRun). A plain value; owner's thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantorel::timeline {

class ScrubFrameMetrics {
public:
    explicit ScrubFrameMetrics(bool enabled) : enabled_(enabled) {}

    void record(std::optional<double> frameInterval, double handlerDuration);
    // The summary line, or none when disabled or when no frame was recorded (the lists stay).
    std::optional<std::string> finish(double settleDuration);
    // Element at min(n - 1, ceil(p * (n - 1))) of a sorted list; 0 for an empty one.
    static double percentile(const std::vector<double>& sorted, double p);

    [[nodiscard]] bool enabled() const { return enabled_; }

private:
    bool enabled_;
    std::vector<double> frameIntervals_;
    std::vector<double> handlerDurations_;
};

}  // namespace vantorel::timeline
