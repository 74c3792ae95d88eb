#include "vantorel/overlay/prepared_timeline.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace vantorel::overlay {
namespace {

constexpr std::int64_t singleMomentSpanMs = 10'000;
constexpr std::int64_t longestTailMs = 60'000;
constexpr std::int64_t gapAfterMs = 30'000;
constexpr std::int64_t gapToleranceMs = 10'000;
constexpr std::size_t refreshTailCount = 20;
constexpr std::int64_t clockSetBackSlackMs = 600'000;

// The moment at `i` lies before `key` in capture order: by time, then by identifier.
bool liesBefore(const TimelineMoments& moments, std::size_t i, const recall_client::RecallTimelineKey& key) {
    const auto at = moments.capturedAtMs(i);
    return at != key.capturedAtMs ? at < key.capturedAtMs : moments.id(i) < key.id;
}

// The moments `keep` accepts, by capture time, then identifier, in a stable order. The daemon
// sends them sorted, so mostly this is the list itself.
template <class Keep>
TimelineMoments inCaptureOrder(TimelineMoments moments, Keep keep) {
    std::vector<std::uint32_t> places;
    places.reserve(moments.size());
    for (std::size_t i = 0; i < moments.size(); ++i) {
        if (keep(moments, i)) places.push_back(static_cast<std::uint32_t>(i));
    }
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
        const auto atA = moments.capturedAtMs(a);
        const auto atB = moments.capturedAtMs(b);
        return atA != atB ? atA < atB : moments.id(a) < moments.id(b);
    };
    if (places.size() == moments.size() && std::is_sorted(places.begin(), places.end(), before)) return moments;
    std::stable_sort(places.begin(), places.end(), before);
    TimelineMoments sorted;
    sorted.reserve(places.size(), moments.textBytes());
    sorted.append(moments, places);
    return sorted;
}

// The first loaded moment that does not lie before `key`.
std::size_t firstNotBefore(const TimelineMoments& moments, const recall_client::RecallTimelineKey& key) {
    std::size_t lo = 0;
    std::size_t hi = moments.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (liesBefore(moments, mid, key)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

TimelineMoments inCaptureOrder(TimelineMoments moments) {
    return inCaptureOrder(std::move(moments), [](const TimelineMoments&, std::size_t) { return true; });
}

TimelineGaps gapsOf(const TimelineMoments& moments) {
    TimelineGaps gaps;
    gaps.add(moments, 1, moments.size(), recall_client::captureGap);
    return gaps;
}

PreparedTimeline indexed(TimelineMoments sorted, TimelineGaps gaps) {
    PreparedTimeline prepared;
    sorted.index();
    prepared.bounds = timeBounds(sorted, gaps);
    prepared.moments = std::move(sorted);
    prepared.gaps = std::move(gaps);
    return prepared;
}

}  // namespace

PreparedTimeline prepareTimeline(TimelineMoments moments) {
    auto sorted = inCaptureOrder(std::move(moments));
    auto gaps = gapsOf(sorted);
    return indexed(std::move(sorted), std::move(gaps));
}

std::optional<PreparedTimeline> mergeTimeline(const PreparedTimeline& timeline, std::int64_t sinceMs,
                                              TimelineMoments updated) {
    const TimelineMoments& current = timeline.moments;
    const TimelineMoments tail = inCaptureOrder(std::move(updated));
    std::size_t splice = current.size();
    while (splice > 0 && current.capturedAtMs(splice - 1) >= sinceMs) --splice;
    bool same = current.size() - splice == tail.size();
    for (std::size_t i = 0; same && i < tail.size(); ++i) same = current.sameMoment(splice + i, tail, i);
    if (same) return std::nullopt;
    // The moments before the splice are shared with the current list, not copied.
    TimelineMoments merged = current.leading(splice);
    merged.reserve(splice + tail.size(), current.textBytes() + tail.textBytes());
    merged.append(tail, 0, tail.size());
    // The gaps from the splice on are the tail's; those before it stay counted.
    TimelineGaps gaps = timeline.gaps;
    gaps.remove(current, splice, current.size(), recall_client::captureGap);
    gaps.add(merged, splice, merged.size(), recall_client::captureGap);
    return indexed(std::move(merged), std::move(gaps));
}

std::optional<PreparedTimeline> spliceWindow(const PreparedTimeline& timeline, TimelineMoments window,
                                             const std::optional<recall_client::RecallTimelineKey>& before,
                                             std::size_t limit) {
    const TimelineMoments& current = timeline.moments;
    const bool reachedFirst = window.size() < limit;
    const TimelineMoments read = inCaptureOrder(std::move(window), [&](const TimelineMoments& moments, std::size_t i) {
        return !before || liesBefore(moments, i, *before);
    });
    const std::size_t from = reachedFirst || read.empty() ? 0 : firstNotBefore(current, read.key(0));
    const std::size_t to = before ? firstNotBefore(current, *before) : current.size();
    bool same = to - from == read.size();
    for (std::size_t i = 0; same && i < read.size(); ++i) same = current.sameMoment(from + i, read, i);
    if (same) return std::nullopt;
    // The moments before and after the span are shared with the current list, not copied.
    TimelineMoments merged = current.leading(from);
    merged.reserve(merged.size() + read.size(), merged.textBytes() + read.textBytes());
    merged.append(read, 0, read.size());
    merged.appendShared(current, to, current.size());
    // The gaps into, inside and out of the span read again are the window's.
    TimelineGaps gaps = timeline.gaps;
    gaps.remove(current, from, std::min(to + 1, current.size()), recall_client::captureGap);
    gaps.add(merged, from, std::min(from + read.size() + 1, merged.size()), recall_client::captureGap);
    return indexed(std::move(merged), std::move(gaps));
}

TimelineMoments preparedOlderPage(TimelineMoments page, const recall_client::RecallTimelineKey& before) {
    return inCaptureOrder(
        std::move(page), [&](const TimelineMoments& moments, std::size_t i) { return liesBefore(moments, i, before); });
}

PreparedTimeline prependTimeline(std::vector<TimelineMoments> olderPagesNewestFirst, const PreparedTimeline& timeline) {
    const TimelineMoments& current = timeline.moments;
    std::optional<recall_client::RecallTimelineKey> first;
    if (!current.empty()) first = current.key(0);
    const auto liesBeforeFirst = [&](const TimelineMoments& page, std::size_t i) {
        return !first || liesBefore(page, i, *first);
    };
    std::size_t count = current.size();
    std::size_t textBytes = current.textBytes();
    for (const auto& page : olderPagesNewestFirst) {
        count += page.size();
        textBytes += page.textBytes();
    }
    TimelineMoments merged;
    merged.reserve(count, textBytes);
    for (auto page = olderPagesNewestFirst.rbegin(); page != olderPagesNewestFirst.rend(); ++page) {
        // Sorted, so what lies before the loaded moments is a leading run of the page.
        std::size_t end = 0;
        while (end < page->size() && liesBeforeFirst(*page, end)) ++end;
        merged.append(*page, 0, end);
        *page = {};
    }
    const std::size_t older = merged.size();
    merged.append(current, 0, current.size());
    // The loaded moments keep their gaps; the older ones bring theirs and the one to the first loaded.
    TimelineGaps gaps = timeline.gaps;
    gaps.add(merged, 1, std::min(older + 1, merged.size()), recall_client::captureGap);
    return indexed(std::move(merged), std::move(gaps));
}

std::int64_t refreshSinceMs(const TimelineMoments& moments, std::int64_t nowMs) {
    if (moments.empty()) return 0;
    const auto index = moments.size() > refreshTailCount ? moments.size() - refreshTailCount : 0;
    const std::int64_t tailMs = moments.capturedAtMs(index);
    if (moments.capturedAtMs(moments.size() - 1) <= nowMs) return tailMs;
    // The slack covers the polls between refreshes and a moment's way from capture to listing.
    constexpr std::int64_t earliest = std::numeric_limits<std::int64_t>::min();
    return std::min(tailMs, nowMs < earliest + clockSetBackSlackMs ? earliest : nowMs - clockSetBackSlackMs);
}

TimelineBounds timeBounds(const TimelineMoments& moments) {
    return timeBounds(moments, gapsOf(moments));
}

TimelineBounds timeBounds(const TimelineMoments& moments, const TimelineGaps& gaps) {
    if (moments.empty()) return {};
    std::int64_t tail = singleMomentSpanMs;
    if (!gaps.empty()) {
        // The median gap; of an even count, the mean of the two middle ones.
        const std::size_t middle = gaps.size() / 2;
        tail = gaps.nth(middle);
        if (gaps.size() % 2 == 0) tail = (gaps.nth(middle - 1) + tail) / 2;
    }
    return {moments.capturedAtMs(0), moments.capturedAtMs(moments.size() - 1) + std::min(tail, longestTailMs)};
}

std::optional<std::size_t> resolveIndex(std::int64_t playheadMs, const TimelineMoments& moments) {
    if (moments.empty()) return std::nullopt;
    // The first moment after the playhead, by binary search over the capture times.
    std::size_t lo = 0;
    std::size_t hi = moments.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (playheadMs < moments.capturedAtMs(mid)) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo == 0 ? 0 : lo - 1;
}

std::optional<std::size_t> resolveMoment(std::int64_t playheadMs, const TimelineMoments& moments) {
    const auto index = resolveIndex(playheadMs, moments);
    if (!index) return std::nullopt;
    const auto at = moments.capturedAtMs(*index);
    if (*index + 1 < moments.size() && moments.capturedAtMs(*index + 1) - at > gapAfterMs &&
        playheadMs - at > gapToleranceMs) {
        return std::nullopt;
    }
    return index;
}

std::int64_t playheadTarget(const PreparedTimeline& timeline, const PlayheadTargetInput& input) {
    const auto& moments = timeline.moments;
    if (input.momentToSelect) {
        if (const auto found = moments.find(*input.momentToSelect)) return moments.capturedAtMs(*found);
    }
    if (input.preservingSelection && !timeline.moments.empty() && timeline.bounds.startMs <= input.previousPlayheadMs &&
        input.previousPlayheadMs <= timeline.bounds.endMs) {
        return input.previousPlayheadMs;
    }
    if (input.preservingSelection && input.previouslyShownID) {
        if (const auto found = moments.find(*input.previouslyShownID)) return moments.capturedAtMs(*found);
    }
    return moments.empty() ? 0 : moments.capturedAtMs(moments.size() - 1);
}

std::int64_t clampPlayhead(std::int64_t ms, const TimelineMoments& moments, TimelineBounds bounds) {
    if (moments.empty()) return 0;
    return std::clamp(ms, bounds.startMs, bounds.endMs);
}

}  // namespace vantorel::overlay
