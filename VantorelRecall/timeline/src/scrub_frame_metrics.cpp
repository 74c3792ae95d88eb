#include "vantorel/timeline/scrub_frame_metrics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string_view>

namespace vantorel::timeline {

void ScrubFrameMetrics::record(std::optional<double> frameInterval, double handlerDuration) {
    if (!enabled_) return;
    if (frameInterval) frameIntervals_.push_back(*frameInterval);
    handlerDurations_.push_back(handlerDuration);
}

double ScrubFrameMetrics::percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const std::size_t last = sorted.size() - 1;
    return sorted[std::min(last, std::size_t(std::ceil(p * double(last))))];
}

std::optional<std::string> ScrubFrameMetrics::finish(double settleDuration) {
    if (!enabled_ || handlerDurations_.empty()) return std::nullopt;
    std::sort(frameIntervals_.begin(), frameIntervals_.end());
    std::sort(handlerDurations_.begin(), handlerDurations_.end());
    const double mean = frameIntervals_.empty() ? 0
                                                : std::accumulate(frameIntervals_.begin(), frameIntervals_.end(), 0.0) /
                                                      double(frameIntervals_.size());
    const double hz = mean > 0 ? 1 / mean : 0;
    const auto over = [&](double limit) {
        return int(std::count_if(frameIntervals_.begin(), frameIntervals_.end(), [&](double v) { return v > limit; }));
    };
    const double intervalMax = frameIntervals_.empty() ? 0 : frameIntervals_.back();
    char line[512];
    std::snprintf(line, sizeof line,
                  "[vantorel-ui-perf] callbacks=%d hz=%.1f interval_p95_ms=%.2f interval_max_ms=%.2f "
                  "over_12.5ms=%d over_16.7ms=%d handler_p95_ms=%.3f handler_max_ms=%.3f settle_ms=%.3f",
                  int(handlerDurations_.size()), hz, percentile(frameIntervals_, 0.95) * 1000, intervalMax * 1000,
                  over(0.0125), over(1.0 / 60.0), percentile(handlerDurations_, 0.95) * 1000,
                  handlerDurations_.back() * 1000, settleDuration * 1000);
    frameIntervals_.clear();
    handlerDurations_.clear();
    return std::string(line);
}

}  // namespace vantorel::timeline
