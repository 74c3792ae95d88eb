// What the recall screen warms and reloads as the playhead and the search selection move: the
// preview stills around the shown moment (nearest first, the side of the last move first), the
// thumbnails around the selected search frame, and the keys that restart each of the screen's
// four follow-up tasks. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantorel/overlay/recall_search_session.hpp"
#include "vantorel/timeline/timeline_layout.hpp"

namespace vantorel::recall::RecallPrefetchPlan {

using timeline::RecallMoment;

inline constexpr int stillReach = 8;
inline constexpr int thumbnailReach = 8;
inline constexpr int stillPrefetchDelayMs = 250;

// Preview keys of the moments at offsets 0, d, -d, 2d, -2d, ... 8d, -8d from the shown moment
// (the last one when the playhead resolves to none), repeats dropped.
std::vector<std::string> stillKeys(const timeline::TimelineMoments& moments, std::int64_t effectivePlayheadMs,
                                   int movementDirection);
// Moment ids of the frames selectedIndex - 8 ... selectedIndex + 8 that exist, in that order.
std::vector<std::string> thumbnailMomentIDs(const overlay::RecallSearchSession& session);

std::string stillTaskKey(const RecallMoment* shown, int movementDirection, bool isScrubbing);
std::string dayTaskKey(const std::string& playheadDayKey, bool isScrubbing);
// "<shown id or ->|<query>"
std::string highlightKey(const RecallMoment* shown, const overlay::RecallSearchSession* session);
std::string highlightTaskKey(const std::string& highlightKey, bool isScrubbing);
std::string thumbnailTaskKey(const overlay::RecallSearchSession* session, bool isScrubbing);

}  // namespace vantorel::recall::RecallPrefetchPlan
