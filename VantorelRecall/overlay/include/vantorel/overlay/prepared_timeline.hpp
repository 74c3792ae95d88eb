// The recall store's timeline arithmetic, as pure functions over moment lists: preparing a reply
// (order, identifier index, bounds, and the compact form that leaves the text out), splicing a
// refreshed tail into the loaded list, and choosing where the playhead goes after a reload.
// Pure values: they run on a background thread and touch no store.
#pragma once

#include "vantorel/recall_client/recall_records.hpp"
#include "vantorel/recall_client/timeline_gaps.hpp"
#include "vantorel/recall_client/timeline_moments.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::overlay {

using recall_client::RecallMoment;
using recall_client::TimelineGaps;
using recall_client::TimelineMoments;

struct TimelineBounds {
    std::int64_t startMs = 0;
    std::int64_t endMs = 1;
    bool operator==(const TimelineBounds&) const = default;
};

struct PreparedTimeline {
    // In timeline order, its identifier index built.
    TimelineMoments moments;
    TimelineBounds bounds;
    // The gaps between the moments, which the bounds come from: a splice counts only the gaps
    // it drops and brings instead of a year of them.
    TimelineGaps gaps;
};

// The moment text (OCR, transcript) is left out: a year of moments must fit in memory, and the
// views load the text of the moments they show.
PreparedTimeline prepareTimeline(TimelineMoments moments);
// None when the reply equals the loaded tail from `sinceMs` on.
std::optional<PreparedTimeline> mergeTimeline(const PreparedTimeline& current, std::int64_t sinceMs,
                                              TimelineMoments updated);
// A page of older moments as the fill keeps it: sorted, without text, and only what lies before
// `before` (the place it was asked before), whatever else the reply held.
TimelineMoments preparedOlderPage(TimelineMoments page, const recall_client::RecallTimelineKey& before);
// The older pages, newest page first, put before the loaded moments (each page wholly before
// the one listed ahead of it); what is not before the first loaded moment is left out. Each page
// is released once it is copied in.
PreparedTimeline prependTimeline(std::vector<TimelineMoments> olderPagesNewestFirst, const PreparedTimeline& current);
// A window of moments read again (the newest `limit` before `before`, or the newest of all
// without it) in place of the loaded moments it spans: from its first moment on, or from the
// first loaded moment when it held fewer than `limit`, up to `before`. None when they are alike.
std::optional<PreparedTimeline> spliceWindow(const PreparedTimeline& current, TimelineMoments window,
                                             const std::optional<recall_client::RecallTimelineKey>& before,
                                             std::size_t limit);
// The refresh re-asks from the 20th-newest moment on. While the newest moment lies after `nowMs`
// (the clock was set back past it), it asks from ten minutes before now as well, where the
// moments recorded since the clock was set back stand in capture order.
std::int64_t refreshSinceMs(const TimelineMoments& moments, std::int64_t nowMs);

TimelineBounds timeBounds(const TimelineMoments& moments);
// The same, from the moments' gaps as counted.
TimelineBounds timeBounds(const TimelineMoments& moments, const TimelineGaps& gaps);
std::optional<std::size_t> resolveIndex(std::int64_t playheadMs, const TimelineMoments& moments);
// The moment shown at the playhead: none while it stands in a gap after a moment.
std::optional<std::size_t> resolveMoment(std::int64_t playheadMs, const TimelineMoments& moments);

struct PlayheadTargetInput {
    std::optional<std::string> momentToSelect;
    bool preservingSelection = false;
    std::int64_t previousPlayheadMs = 0;
    std::optional<std::string> previouslyShownID;
};
// Where the playhead goes after a timeline was applied, before clamping.
std::int64_t playheadTarget(const PreparedTimeline& timeline, const PlayheadTargetInput& input);
std::int64_t clampPlayhead(std::int64_t ms, const TimelineMoments& moments, TimelineBounds bounds);

}  // namespace vantorel::overlay
