// Keys, scrolls and drags of the recall screen against a small timeline: ten moments 5 s apart
// and, in search mode, five frames.
#include <gtest/gtest.h>

#include "vantorel/recall/recall_navigator.hpp"

namespace vantorel::recall {
namespace {

constexpr std::int64_t kStart = 1'700'000'000'000;

RecallMoment at(int index) {
    RecallMoment moment;
    moment.id = "m" + std::to_string(index);
    moment.captured_at_ms = kStart + index * 5'000;
    moment.application_name = "Editor";
    return moment;
}

class RecallNavigatorTest : public ::testing::Test {
protected:
    RecallNavigatorTest() {
        std::vector<RecallMoment> moments;
        for (int i = 0; i < 10; ++i) moments.push_back(at(i));
        moments_ = std::make_shared<const timeline::TimelineMoments>(moments);
        layout_.emplace(moments_, 720, 0.12, TimelineLayout::minimumSegmentWidth);
    }

    NavigationContext context(std::optional<SearchPosition> search = std::nullopt) const {
        return {*moments_, *layout_, committed_, search, dragPointsPerMoment_};
    }
    // What the host does with the effects: the committed playhead follows.
    NavigationEffects apply(NavigationEffects effects) {
        if (effects.commit) committed_ = *effects.commit;
        return effects;
    }
    std::int64_t ms(int index) const { return moments_->capturedAtMs(std::size_t(index)); }

    timeline::Moments moments_;
    std::optional<TimelineLayout> layout_;
    Playhead committed_{kStart + 9 * 5'000, true};
    double dragPointsPerMoment_ = 54;
    RecallNavigator navigator_;
};

TEST_F(RecallNavigatorTest, ArrowStepsLeaveAndEnterLiveAtTheNewestMomentAndStopAtTheOldest) {
    apply(navigator_.moveSelection(context(), -1));
    EXPECT_EQ(committed_, (Playhead{ms(9), false})) << "back from live lands on the newest moment";
    EXPECT_EQ(navigator_.movementDirection(), -1);
    apply(navigator_.moveSelection(context(), 1));
    EXPECT_EQ(committed_, (Playhead{ms(9), true}));
    EXPECT_EQ(apply(navigator_.moveSelection(context(), 1)).commit, (Playhead{ms(9), true}));
    committed_ = {ms(0), false};
    EXPECT_EQ(apply(navigator_.moveSelection(context(), -1)).commit, (Playhead{ms(0), false}));
    apply(navigator_.moveSelection(context(), 1));
    EXPECT_EQ(committed_, (Playhead{ms(1), false}));
    EXPECT_EQ(navigator_.movementDirection(), 1);
    EXPECT_FALSE(navigator_.isScrubbing()) << "keys commit at once";
}

TEST_F(RecallNavigatorTest, ArrowsInSearchModeSelectNewerAndOlderFrames) {
    const struct {
        int selected;
        int step;
        std::optional<int> selects;
    } cases[] = {{0, 1, std::nullopt}, {0, -1, 1}, {4, -1, std::nullopt}, {2, 1, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(navigator_.moveSelection(context(SearchPosition{5, c.selected}), c.step).selectSearchFrame,
                  c.selects);
    }
    EXPECT_EQ(navigator_.moveSelection(context(SearchPosition{0, 0}), -1), NavigationEffects{});
}

TEST_F(RecallNavigatorTest, PreciseSearchScrollsStepOneFramePer46PointsAndCarryTheRest) {
    const auto search = SearchPosition{10, 4};
    auto first = navigator_.handleScroll(context(search), 30, true, false);
    EXPECT_TRUE(first.prioritizeScrubPreviews);
    EXPECT_FALSE(first.selectSearchFrame);
    EXPECT_EQ(navigator_.searchScrollAccumulator(), 30);
    EXPECT_EQ(navigator_.handleScroll(context(search), 30, true, false).selectSearchFrame, 5);
    EXPECT_EQ(navigator_.searchScrollAccumulator(), 14);
    apply(navigator_.handleScroll(context(search), 0, true, true));
    EXPECT_EQ(navigator_.searchScrollAccumulator(), 0);
    EXPECT_FALSE(navigator_.isScrubbing());
    EXPECT_EQ(navigator_.handleScroll(context(search), -100, true, false).selectSearchFrame, 2);
    EXPECT_EQ(navigator_.searchScrollAccumulator(), -8);
    EXPECT_EQ(navigator_.handleScroll(context(search), -1, false, false).selectSearchFrame, 3) << "one frame a notch";
}

TEST_F(RecallNavigatorTest, ScrollsMoveATransientPlayheadThatIsCommittedOnceAtTheEnd) {
    committed_ = {ms(5), false};
    const auto begun = navigator_.handleScroll(context(), 1, false, false);
    EXPECT_TRUE(begun.prioritizeScrubPreviews);
    EXPECT_FALSE(begun.commit);
    EXPECT_EQ(navigator_.scrubPlayheadMs(), ms(4)) << "a notch with a positive delta goes one moment back";
    navigator_.handleScroll(context(), 1, false, false);
    EXPECT_EQ(navigator_.scrubPlayheadMs(), ms(3));
    EXPECT_EQ(committed_, (Playhead{ms(5), false})) << "the store is not written while scrubbing";
    apply(navigator_.handleScroll(context(), 0, false, true));
    EXPECT_EQ(committed_, (Playhead{ms(3), false}));
    EXPECT_EQ(navigator_.followPulse(), 1);
    EXPECT_FALSE(navigator_.scrubPlayheadMs());

    // A precise scroll that reaches the end goes live on the newest moment.
    navigator_.handleScroll(context(), -100'000, true, false);
    EXPECT_EQ(navigator_.effective(committed_), (Playhead{ms(9), true}));
    apply(navigator_.handleScroll(context(), 0, true, true));
    EXPECT_EQ(committed_, (Playhead{ms(9), true}));
}

TEST_F(RecallNavigatorTest, WithoutMomentsAScrubStillCommitsTheUnchangedPlayhead) {
    moments_ = std::make_shared<const timeline::TimelineMoments>();
    layout_.emplace(moments_, 720, 0.12, TimelineLayout::minimumSegmentWidth);
    committed_ = {42, false};
    EXPECT_EQ(navigator_.moveSelection(context(), -1), NavigationEffects{});
    EXPECT_EQ(navigator_.selectPlayhead(context(), 99, std::nullopt), NavigationEffects{});
    navigator_.handleScroll(context(), 5, true, false);
    EXPECT_TRUE(navigator_.isScrubbing());
    EXPECT_EQ(apply(navigator_.handleScroll(context(), 0, true, true)).commit, (Playhead{42, false}));
    EXPECT_EQ(navigator_.followPulse(), 1);
}

TEST_F(RecallNavigatorTest, SearchDragsStepAFramePer146PointsFromTheFrameHeldAtTheStart) {
    const struct {
        double translation;
        std::optional<int> selects;
    } cases[] = {{72, std::nullopt}, {73, 6}, {-219, 3}};
    for (const auto& c : cases) {
        RecallNavigator navigator;
        EXPECT_EQ(navigator.dragChanged(context(SearchPosition{10, 5}), c.translation, false).selectSearchFrame,
                  c.selects)
            << c.translation;
        EXPECT_TRUE(navigator.isScrubbing());
    }
    // The origin is kept: the frame selected meanwhile does not shift later steps.
    navigator_.dragChanged(context(SearchPosition{10, 5}), 73, false);
    EXPECT_EQ(navigator_.dragChanged(context(SearchPosition{10, 6}), 292, false).selectSearchFrame, 7);
    apply(navigator_.dragEnded(context(SearchPosition{10, 7})));
    EXPECT_EQ(navigator_.followPulse(), 1);
}

TEST_F(RecallNavigatorTest, TimelineDragsFollowThePointerAndZoomingCommitsTheScrub) {
    committed_ = {ms(5), false};
    const double momentWidth = layout_->x(ms(5)) - layout_->x(ms(4));
    navigator_.dragChanged(context(), momentWidth, false);
    EXPECT_EQ(navigator_.scrubPlayheadMs(), ms(4)) << "dragging right by one moment's width goes one moment back";
    navigator_.dragChanged(context(), 2 * momentWidth, false);
    EXPECT_EQ(navigator_.scrubPlayheadMs(), ms(3)) << "measured from the drag's start";

    apply(navigator_.zoomingChanged(context(), true));
    EXPECT_EQ(committed_, (Playhead{ms(3), false}));
    EXPECT_FALSE(navigator_.isScrubbing());
    EXPECT_EQ(navigator_.dragChanged(context(), 3 * momentWidth, true), NavigationEffects{});
    EXPECT_FALSE(navigator_.isScrubbing()) << "while zooming a drag only forgets its origin";
    EXPECT_EQ(navigator_.dragEnded(context()), NavigationEffects{});
    EXPECT_EQ(navigator_.followPulse(), 1);

    // Points of pointer travel per moment below 1 count as 1: 54 track points per point.
    dragPointsPerMoment_ = 0.5;
    RecallNavigator steep;
    steep.dragChanged(context(), momentWidth / 54, false);
    EXPECT_EQ(steep.scrubPlayheadMs(), ms(2));
}

TEST_F(RecallNavigatorTest, SelectionsWithoutALiveFlagGoLiveAtTheEndAndClampElsewhere) {
    committed_ = {ms(5), false};
    EXPECT_EQ(navigator_.selectPlayhead(context(), ms(9) + 60'000, std::nullopt).commit, (Playhead{ms(9), true}));
    EXPECT_EQ(navigator_.selectPlayhead(context(), kStart - 60'000, std::nullopt).commit, (Playhead{kStart, false}));
    EXPECT_EQ(navigator_.movementDirection(), -1);
}

TEST(RecallNavigatorSpaceTest, SpacePlaysOnlyAShownMomentWithATranscriptAndAudio) {
    RecallMoment moment = at(0);
    EXPECT_EQ(RecallNavigator::space(nullptr, false), KeyResult::ignored);
    moment.transcript_text = "  \n";
    moment.audio_artifact_id = "audio";
    EXPECT_EQ(RecallNavigator::space(&moment, false), KeyResult::ignored);
    moment.transcript_text = "hello";
    EXPECT_EQ(RecallNavigator::space(&moment, true), KeyResult::ignored) << "live";
    EXPECT_EQ(RecallNavigator::space(&moment, false), KeyResult::handled);
    moment.audio_artifact_id.reset();
    EXPECT_EQ(RecallNavigator::space(&moment, false), KeyResult::ignored);
}

}  // namespace
}  // namespace vantorel::recall
