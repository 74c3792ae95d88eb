#include "vantorel/timeline/recall_playhead.hpp"

#include <algorithm>

namespace vantorel::timeline {

std::optional<std::size_t> RecallPlayhead::resolveIndex(std::int64_t playheadMs, const TimelineMoments& moments) {
    if (moments.empty()) return std::nullopt;
    if (moments.size() == 1 || playheadMs < moments.capturedAtMs(0)) return 0;
    std::size_t lo = 0;
    std::size_t hi = moments.size() - 1;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (playheadMs < moments.capturedAtMs(mid)) {
            hi = mid - 1;
        } else {
            lo = mid;
        }
    }
    return lo;
}

std::optional<std::size_t> RecallPlayhead::resolve(std::int64_t playheadMs, const TimelineMoments& moments) {
    const auto index = resolveIndex(playheadMs, moments);
    if (!index) return std::nullopt;
    const std::int64_t at = moments.capturedAtMs(*index);
    if (*index + 1 < moments.size()) {
        const std::int64_t gap = moments.capturedAtMs(*index + 1) - at;
        if (gap > TimelineLayout::idleGapThresholdMs && at + TimelineLayout::captureIntervalMs < playheadMs) {
            return std::nullopt;
        }
    }
    return index;
}

Playhead RecallPlayhead::move(Playhead playhead, double deltaX, const TimelineLayout& layout) {
    if (layout.moments().empty()) return playhead;
    const double x = layout.playheadX(playhead.playheadMs, playhead.isLive) - deltaX;
    const std::int64_t t = layout.ms(x);
    if (t < layout.endMs()) return {layout.snapToRecordedMs(t, deltaX > 0 ? -1 : 1), false};
    return {layout.moments().capturedAtMs(layout.moments().size() - 1), true};
}

Playhead RecallPlayhead::stepMoment(Playhead playhead, std::int64_t delta, const TimelineMoments& moments) {
    if (moments.empty()) return playhead;
    const auto count = std::int64_t(moments.size());
    const std::int64_t current =
        playhead.isLive ? count : std::int64_t(resolveIndex(playhead.playheadMs, moments).value_or(0));
    const std::int64_t target = current + delta;
    if (target >= count) return {moments.capturedAtMs(moments.size() - 1), true};
    if (target < 0) return {moments.capturedAtMs(0), false};
    return {moments.capturedAtMs(std::size_t(target)), false};
}

std::int64_t RecallPlayhead::clamp(std::int64_t ms, const TimelineMoments& moments) {
    if (moments.empty()) return 0;
    const auto [start, end] = TimelineLayout::timeBounds(moments);
    return std::min(std::max(ms, start), end);
}

std::string RecallStillRequestPolicy::artifactID(const RecallMoment& moment, bool isMoving) {
    return isMoving ? recall_client::previewCacheKey(moment) : recall_client::displayCacheKey(moment);
}

}  // namespace vantorel::timeline
