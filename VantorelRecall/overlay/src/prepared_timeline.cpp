#include "vantorel/overlay/prepared_timeline.hpp"

#include <algorithm>

namespace vantorel::overlay {
namespace {

constexpr std::int64_t singleMomentSpanMs = 10'000;
constexpr std::int64_t longestTailMs = 60'000;
constexpr std::int64_t gapAfterMs = 30'000;
constexpr std::int64_t gapToleranceMs = 10'000;
constexpr std::size_t refreshTailCount = 20;

bool capturedBefore(const RecallMoment& a, const RecallMoment& b) {
    if (a.capturedAtMs != b.capturedAtMs) return a.capturedAtMs < b.capturedAtMs;
    return a.id < b.id;
}

void sortAndStrip(std::vector<RecallMoment>& moments) {
    for (auto& moment : moments) {
        moment.ocrText.reset();
        moment.transcriptText.reset();
    }
    std::stable_sort(moments.begin(), moments.end(), capturedBefore);
}

PreparedTimeline indexed(std::vector<RecallMoment> sorted) {
    PreparedTimeline prepared;
    prepared.capturedAtMsByMomentID.reserve(sorted.size());
    for (const auto& moment : sorted) prepared.capturedAtMsByMomentID.emplace(moment.id, moment.capturedAtMs);
    prepared.bounds = timeBounds(sorted);
    prepared.moments = std::move(sorted);
    return prepared;
}

}  // namespace

PreparedTimeline prepareTimeline(std::vector<RecallMoment> moments) {
    sortAndStrip(moments);
    return indexed(std::move(moments));
}

std::optional<PreparedTimeline> mergeTimeline(std::span<const RecallMoment> current, std::int64_t sinceMs,
                                              std::vector<RecallMoment> updated) {
    sortAndStrip(updated);
    const auto splice = std::partition_point(current.begin(), current.end(),
                                             [sinceMs](const RecallMoment& m) { return m.capturedAtMs < sinceMs; });
    if (std::equal(splice, current.end(), updated.begin(), updated.end())) return std::nullopt;
    std::vector<RecallMoment> merged;
    merged.reserve(static_cast<std::size_t>(splice - current.begin()) + updated.size());
    merged.insert(merged.end(), current.begin(), splice);
    std::move(updated.begin(), updated.end(), std::back_inserter(merged));
    return indexed(std::move(merged));
}

std::vector<RecallMoment> preparedOlderPage(std::vector<RecallMoment> page,
                                            const recall_client::RecallTimelineKey& before) {
    std::erase_if(page, [&](const RecallMoment& m) { return !recall_client::liesBefore(m, before); });
    sortAndStrip(page);
    return page;
}

PreparedTimeline prependTimeline(std::vector<std::vector<RecallMoment>> olderPagesNewestFirst,
                                 std::span<const RecallMoment> current) {
    std::size_t count = current.size();
    for (const auto& page : olderPagesNewestFirst) count += page.size();
    std::vector<RecallMoment> merged;
    merged.reserve(count);
    for (auto page = olderPagesNewestFirst.rbegin(); page != olderPagesNewestFirst.rend(); ++page) {
        std::move(page->begin(), page->end(), std::back_inserter(merged));
        *page = {};
    }
    if (!current.empty()) {
        const auto first = recall_client::RecallTimelineKey::of(current.front());
        std::erase_if(merged, [&](const RecallMoment& m) { return !recall_client::liesBefore(m, first); });
    }
    merged.insert(merged.end(), current.begin(), current.end());
    return indexed(std::move(merged));
}

std::int64_t refreshSinceMs(std::span<const RecallMoment> moments) {
    if (moments.empty()) return 0;
    const auto index = moments.size() > refreshTailCount ? moments.size() - refreshTailCount : 0;
    return moments[index].capturedAtMs;
}

TimelineBounds timeBounds(std::span<const RecallMoment> moments) {
    if (moments.empty()) return {};
    std::vector<std::int64_t> gaps;
    gaps.reserve(moments.size() - 1);
    for (std::size_t i = 1; i < moments.size(); ++i)
        gaps.push_back(moments[i].capturedAtMs - moments[i - 1].capturedAtMs);
    std::int64_t tail = singleMomentSpanMs;
    if (!gaps.empty()) {
        const auto middle = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2);
        std::nth_element(gaps.begin(), middle, gaps.end());
        tail = *middle;
        if (gaps.size() % 2 == 0) {
            const auto lower = *std::max_element(gaps.begin(), middle);
            tail = (lower + *middle) / 2;
        }
    }
    return {moments.front().capturedAtMs, moments.back().capturedAtMs + std::min(tail, longestTailMs)};
}

std::optional<std::size_t> resolveIndex(std::int64_t playheadMs, std::span<const RecallMoment> moments) {
    if (moments.empty()) return std::nullopt;
    const auto after = std::upper_bound(moments.begin(), moments.end(), playheadMs,
                                        [](std::int64_t ms, const RecallMoment& m) { return ms < m.capturedAtMs; });
    if (after == moments.begin()) return 0;
    return static_cast<std::size_t>(after - moments.begin()) - 1;
}

const RecallMoment* resolveMoment(std::int64_t playheadMs, std::span<const RecallMoment> moments) {
    const auto index = resolveIndex(playheadMs, moments);
    if (!index) return nullptr;
    const auto& moment = moments[*index];
    if (*index + 1 < moments.size() && moments[*index + 1].capturedAtMs - moment.capturedAtMs > gapAfterMs &&
        playheadMs - moment.capturedAtMs > gapToleranceMs) {
        return nullptr;
    }
    return &moment;
}

std::int64_t playheadTarget(const PreparedTimeline& timeline, const PlayheadTargetInput& input) {
    const auto& map = timeline.capturedAtMsByMomentID;
    if (input.momentToSelect) {
        if (const auto found = map.find(*input.momentToSelect); found != map.end()) return found->second;
    }
    if (input.preservingSelection && !timeline.moments.empty() && timeline.bounds.startMs <= input.previousPlayheadMs &&
        input.previousPlayheadMs <= timeline.bounds.endMs) {
        return input.previousPlayheadMs;
    }
    if (input.preservingSelection && input.previouslyShownID) {
        if (const auto found = map.find(*input.previouslyShownID); found != map.end()) return found->second;
    }
    return timeline.moments.empty() ? 0 : timeline.moments.back().capturedAtMs;
}

std::int64_t clampPlayhead(std::int64_t ms, std::span<const RecallMoment> moments, TimelineBounds bounds) {
    if (moments.empty()) return 0;
    return std::clamp(ms, bounds.startMs, bounds.endMs);
}

}  // namespace vantorel::overlay
