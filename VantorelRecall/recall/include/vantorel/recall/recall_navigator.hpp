// How the recall screen moves: keys, wheel and trackpad scrolls and drags move either the
// playhead over the moments (timeline mode) or the selected search frame (search mode). A scrub
// moves a transient playhead of the screen's own and commits it once, when it ends; moves made
// while idle are committed at once. The navigator holds the screen's scrub state and answers
// each input with what the host must do (write the committed playhead, select a search frame,
// put preview stills first); it never writes anything else.
// Plain values; one screen, GUI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "vantorel/timeline/recall_playhead.hpp"
#include "vantorel/timeline/timeline_layout.hpp"

namespace vantorel::recall {

using timeline::Playhead;
using timeline::RecallMoment;
using timeline::TimelineLayout;

struct SearchPosition {
    int frameCount = 0;
    int selectedIndex = 0;
};

// What the screen sees when an input arrives.
struct NavigationContext {
    const timeline::TimelineMoments& moments;
    const TimelineLayout& layout;
    Playhead committed;
    // Present in search mode.
    std::optional<SearchPosition> search;
    double dragPointsPerMoment = 54;
};

struct NavigationEffects {
    // Written to the committed playhead in one step, without animation.
    std::optional<Playhead> commit;
    std::optional<int> selectSearchFrame;
    bool prioritizeScrubPreviews = false;
    bool operator==(const NavigationEffects&) const = default;
};

enum class KeyResult { handled, ignored };

class RecallNavigator {
public:
    static constexpr double searchScrollPointsPerFrame = 46;
    static constexpr double searchDragPointsPerFrame = 146;
    static constexpr double standardDragPointsPerMoment = 54;

    [[nodiscard]] bool isScrubbing() const { return isScrubbing_; }
    [[nodiscard]] std::optional<std::int64_t> scrubPlayheadMs() const { return scrubPlayheadMs_; }
    [[nodiscard]] std::optional<bool> scrubIsLive() const { return scrubIsLive_; }
    [[nodiscard]] int movementDirection() const { return movementDirection_; }
    [[nodiscard]] int followPulse() const { return followPulse_; }
    [[nodiscard]] double searchScrollAccumulator() const { return searchScrollAccumulator_; }
    [[nodiscard]] Playhead effective(Playhead committed) const {
        return {scrubPlayheadMs_.value_or(committed.playheadMs), scrubIsLive_.value_or(committed.isLive)};
    }

    // A committed move; without a live flag, live when t is at or after the layout's end.
    NavigationEffects selectPlayhead(const NavigationContext& context, std::int64_t ms, std::optional<bool> isLive);
    NavigationEffects moveSelection(const NavigationContext& context, int step);
    NavigationEffects handleScroll(const NavigationContext& context, double delta, bool isPrecise, bool ended);
    NavigationEffects dragChanged(const NavigationContext& context, double translation, bool isZooming);
    NavigationEffects dragEnded(const NavigationContext& context);
    NavigationEffects zoomingChanged(const NavigationContext& context, bool isZooming);
    // Space plays the shown moment's audio when it has a transcript to hear and an audio segment.
    static KeyResult space(const RecallMoment* shown, bool effectiveLive);

private:
    void selectTransientPlayhead(const NavigationContext& context, Playhead target);
    NavigationEffects beginScrubbing(const NavigationContext& context);
    NavigationEffects finishScrubbing(const NavigationContext& context);
    static std::optional<int> searchTarget(const SearchPosition& search, int index);

    bool isScrubbing_ = false;
    std::optional<std::int64_t> scrubPlayheadMs_;
    std::optional<bool> scrubIsLive_;
    std::optional<Playhead> dragOrigin_;
    std::optional<int> searchDragOrigin_;
    double searchScrollAccumulator_ = 0;
    int movementDirection_ = -1;
    int followPulse_ = 0;
};

}  // namespace vantorel::recall
