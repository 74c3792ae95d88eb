// The playhead of the recall screen, a time and a live flag (live stands just after the newest
// moment), and the rule that picks which still to ask for: the group's key frame while the
// playhead moves, the exact frame once it settles. Pure functions; empty moment lists leave the
// playhead unchanged. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vantorel/timeline/timeline_layout.hpp"

namespace vantorel::timeline {

struct Playhead {
    std::int64_t playheadMs = 0;
    bool isLive = false;
    bool operator==(const Playhead&) const = default;
};

namespace RecallPlayhead {

std::optional<std::size_t> resolveIndex(std::int64_t playheadMs, const TimelineMoments& moments);
// The place of the moment shown; none while the playhead stands in an idle gap.
std::optional<std::size_t> resolve(std::int64_t playheadMs, const TimelineMoments& moments);
// A positive deltaX moves the content right, so the playhead goes back in time.
Playhead move(Playhead playhead, double deltaX, const TimelineLayout& layout);
// delta is a signed number of moments; +1 is forward in time.
Playhead stepMoment(Playhead playhead, std::int64_t delta, const TimelineMoments& moments);
std::int64_t clamp(std::int64_t ms, const TimelineMoments& moments);

}  // namespace RecallPlayhead

namespace RecallStillRequestPolicy {
std::string artifactID(const RecallMoment& moment, bool isMoving);
}

}  // namespace vantorel::timeline
