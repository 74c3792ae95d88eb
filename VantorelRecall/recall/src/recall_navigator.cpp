#include "vantorel/recall/recall_navigator.hpp"

#include <algorithm>
#include <cmath>

namespace vantorel::recall {
namespace {

using timeline::RecallPlayhead::move;
using timeline::RecallPlayhead::stepMoment;

// Live pins the playhead to the newest moment; any other target stays within the layout.
std::int64_t targetMs(const NavigationContext& context, std::int64_t ms, bool isLive) {
    if (isLive) return context.moments.capturedAtMs(context.moments.size() - 1);
    return std::clamp(ms, context.layout.startMs(), context.layout.endMs());
}

int directionOf(std::int64_t from, std::int64_t to) {
    return from < to ? 1 : -1;
}

}  // namespace

std::optional<int> RecallNavigator::searchTarget(const SearchPosition& search, int index) {
    if (search.frameCount <= 0) return std::nullopt;
    const int target = std::clamp(index, 0, search.frameCount - 1);
    if (target == search.selectedIndex) return std::nullopt;
    return target;
}

NavigationEffects RecallNavigator::selectPlayhead(const NavigationContext& context, std::int64_t ms,
                                                  std::optional<bool> isLive) {
    if (context.moments.empty()) return {};
    const bool live = isLive.value_or(ms >= context.layout.endMs());
    const std::int64_t target = targetMs(context, ms, live);
    if (context.committed.playheadMs != target) movementDirection_ = directionOf(context.committed.playheadMs, target);
    return {.commit = Playhead{target, live}};
}

void RecallNavigator::selectTransientPlayhead(const NavigationContext& context, Playhead target) {
    if (context.moments.empty()) return;
    const std::int64_t ms = targetMs(context, target.playheadMs, target.isLive);
    const std::int64_t current = effective(context.committed).playheadMs;
    if (ms != current) movementDirection_ = directionOf(current, ms);
    scrubPlayheadMs_ = ms;
    scrubIsLive_ = target.isLive;
}

NavigationEffects RecallNavigator::beginScrubbing(const NavigationContext& context) {
    if (isScrubbing_) return {};
    scrubPlayheadMs_ = context.committed.playheadMs;
    scrubIsLive_ = context.committed.isLive;
    isScrubbing_ = true;
    return {.prioritizeScrubPreviews = true};
}

NavigationEffects RecallNavigator::finishScrubbing(const NavigationContext& context) {
    if (!isScrubbing_) return {};
    const Playhead settled = effective(context.committed);
    scrubPlayheadMs_.reset();
    scrubIsLive_.reset();
    isScrubbing_ = false;
    ++followPulse_;
    return {.commit = settled};
}

NavigationEffects RecallNavigator::moveSelection(const NavigationContext& context, int step) {
    if (context.search) {
        const auto target = searchTarget(*context.search, context.search->selectedIndex - step);
        return {.selectSearchFrame = target};
    }
    if (context.moments.empty()) return {};
    const Playhead target = stepMoment(context.committed, step, context.moments);
    return selectPlayhead(context, target.playheadMs, target.isLive);
}

NavigationEffects RecallNavigator::handleScroll(const NavigationContext& context, double delta, bool isPrecise,
                                                bool ended) {
    if (ended) {
        searchScrollAccumulator_ = 0;
        return finishScrubbing(context);
    }
    if (context.search) {
        NavigationEffects effects;
        if (!isScrubbing_) {
            isScrubbing_ = true;
            effects.prioritizeScrubPreviews = true;
        }
        if (delta == 0) return effects;
        int target = context.search->selectedIndex;
        if (isPrecise) {
            searchScrollAccumulator_ += delta;
            const double steps = std::trunc(searchScrollAccumulator_ / searchScrollPointsPerFrame);
            if (steps == 0) return effects;
            searchScrollAccumulator_ -= searchScrollPointsPerFrame * steps;
            target += static_cast<int>(steps);
        } else {
            target += delta > 0 ? 1 : -1;
        }
        effects.selectSearchFrame = searchTarget(*context.search, target);
        return effects;
    }
    NavigationEffects effects = beginScrubbing(context);
    if (delta == 0 || context.moments.empty()) return effects;
    const Playhead current = effective(context.committed);
    const Playhead target =
        isPrecise ? move(current, delta, context.layout) : stepMoment(current, delta > 0 ? -1 : 1, context.moments);
    selectTransientPlayhead(context, target);
    return effects;
}

NavigationEffects RecallNavigator::dragChanged(const NavigationContext& context, double translation, bool isZooming) {
    if (isZooming) {
        dragOrigin_.reset();
        searchDragOrigin_.reset();
        return {};
    }
    if (!dragOrigin_ && !searchDragOrigin_) isScrubbing_ = true;
    if (context.search) {
        if (!searchDragOrigin_) searchDragOrigin_ = context.search->selectedIndex;
        const int step = static_cast<int>(std::round(translation / searchDragPointsPerFrame));
        return {.selectSearchFrame = searchTarget(*context.search, *searchDragOrigin_ + step)};
    }
    if (!dragOrigin_) dragOrigin_ = effective(context.committed);
    if (context.moments.empty()) return {};
    const double dx = translation * standardDragPointsPerMoment / std::max(context.dragPointsPerMoment, 1.0);
    selectTransientPlayhead(context, move(*dragOrigin_, dx, context.layout));
    return {};
}

NavigationEffects RecallNavigator::dragEnded(const NavigationContext& context) {
    dragOrigin_.reset();
    searchDragOrigin_.reset();
    return finishScrubbing(context);
}

NavigationEffects RecallNavigator::zoomingChanged(const NavigationContext& context, bool isZooming) {
    if (!isZooming) return {};
    dragOrigin_.reset();
    return finishScrubbing(context);
}

KeyResult RecallNavigator::space(const RecallMoment* shown, bool effectiveLive) {
    if (effectiveLive || shown == nullptr) return KeyResult::ignored;
    if (!recall_client::hasVisibleTranscript(*shown) || !shown->audio_artifact_id) return KeyResult::ignored;
    return KeyResult::handled;
}

}  // namespace vantorel::recall
