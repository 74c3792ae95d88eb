#include "vantorel/recall/recall_prefetch_plan.hpp"

#include <algorithm>
#include <unordered_set>

#include "vantorel/timeline/recall_playhead.hpp"

namespace vantorel::recall::RecallPrefetchPlan {
namespace {

std::string flag(bool value) {
    return value ? "true" : "false";
}

}  // namespace

std::vector<std::string> stillKeys(const timeline::TimelineMoments& moments, std::int64_t effectivePlayheadMs,
                                   int movementDirection) {
    std::vector<std::string> keys;
    if (moments.empty()) return keys;
    const auto count = static_cast<std::int64_t>(moments.size());
    const std::int64_t base = static_cast<std::int64_t>(
        timeline::RecallPlayhead::resolveIndex(effectivePlayheadMs, moments).value_or(moments.size() - 1));
    std::vector<std::int64_t> offsets{0};
    for (std::int64_t distance = 1; distance <= stillReach; ++distance) {
        offsets.push_back(distance * movementDirection);
        offsets.push_back(-distance * movementDirection);
    }
    std::unordered_set<std::string> seen;
    for (const std::int64_t offset : offsets) {
        const std::int64_t index = base + offset;
        if (index < 0 || index >= count) continue;
        std::string key = recall_client::previewCacheKey(moments.at(std::size_t(index)));
        if (seen.insert(key).second) keys.push_back(std::move(key));
    }
    return keys;
}

std::vector<std::string> thumbnailMomentIDs(const overlay::RecallSearchSession& session) {
    std::vector<std::string> ids;
    const int count = static_cast<int>(session.frames.size());
    const int first = std::max(session.selectedIndex - thumbnailReach, 0);
    const int last = std::min(session.selectedIndex + thumbnailReach, count - 1);
    for (int index = first; index <= last; ++index) ids.push_back(session.frames[std::size_t(index)].momentId);
    return ids;
}

std::string stillTaskKey(const RecallMoment* shown, int movementDirection, bool isScrubbing) {
    return (shown ? shown->id : "-") + ":" + std::to_string(movementDirection) + ":" + flag(isScrubbing);
}

std::string dayTaskKey(const std::string& playheadDayKey, bool isScrubbing) {
    return playheadDayKey + ":" + flag(isScrubbing);
}

std::string highlightKey(const RecallMoment* shown, const overlay::RecallSearchSession* session) {
    return (shown ? shown->id : "-") + "|" + (session ? session->query : "");
}

std::string highlightTaskKey(const std::string& key, bool isScrubbing) {
    return key + ":" + flag(isScrubbing);
}

std::string thumbnailTaskKey(const overlay::RecallSearchSession* session, bool isScrubbing) {
    return std::to_string(session ? session->selectedIndex : -1) + ":" + flag(isScrubbing);
}

}  // namespace vantorel::recall::RecallPrefetchPlan
