#include "vantorel/timeline/recall_playhead.hpp"

#include <algorithm>

namespace vantorel::timeline {

std::optional<std::size_t> RecallPlayhead::resolveIndex(std::int64_t playheadMs,
                                                        std::span<const RecallMoment> moments) {
    if (moments.empty()) return std::nullopt;
    if (moments.size() == 1 || playheadMs < moments.front().capturedAtMs) return 0;
    std::size_t lo = 0;
    std::size_t hi = moments.size() - 1;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (playheadMs < moments[mid].capturedAtMs) {
            hi = mid - 1;
        } else {
            lo = mid;
        }
    }
    return lo;
}

const RecallMoment* RecallPlayhead::resolve(std::int64_t playheadMs, std::span<const RecallMoment> moments) {
    const auto index = resolveIndex(playheadMs, moments);
    if (!index) return nullptr;
    const RecallMoment& moment = moments[*index];
    if (*index + 1 < moments.size()) {
        const std::int64_t gap = moments[*index + 1].capturedAtMs - moment.capturedAtMs;
        if (gap > TimelineLayout::idleGapThresholdMs &&
            moment.capturedAtMs + TimelineLayout::captureIntervalMs < playheadMs) {
            return nullptr;
        }
    }
    return &moment;
}

Playhead RecallPlayhead::move(Playhead playhead, double deltaX, const TimelineLayout& layout) {
    if (layout.moments().empty()) return playhead;
    const double x = layout.playheadX(playhead.playheadMs, playhead.isLive) - deltaX;
    const std::int64_t t = layout.ms(x);
    if (t < layout.endMs()) return {layout.snapToRecordedMs(t, deltaX > 0 ? -1 : 1), false};
    return {layout.moments().back().capturedAtMs, true};
}

Playhead RecallPlayhead::stepMoment(Playhead playhead, std::int64_t delta, std::span<const RecallMoment> moments) {
    if (moments.empty()) return playhead;
    const auto count = std::int64_t(moments.size());
    const std::int64_t current =
        playhead.isLive ? count : std::int64_t(resolveIndex(playhead.playheadMs, moments).value_or(0));
    const std::int64_t target = current + delta;
    if (target >= count) return {moments.back().capturedAtMs, true};
    if (target < 0) return {moments.front().capturedAtMs, false};
    return {moments[std::size_t(target)].capturedAtMs, false};
}

std::int64_t RecallPlayhead::clamp(std::int64_t ms, std::span<const RecallMoment> moments) {
    if (moments.empty()) return 0;
    const auto [start, end] = TimelineLayout::timeBounds(moments);
    return std::min(std::max(ms, start), end);
}

std::string RecallStillRequestPolicy::artifactID(const RecallMoment& moment, bool isMoving) {
    return isMoving ? moment.previewCacheKey() : moment.displayCacheKey();
}

}  // namespace vantorel::timeline
