#include <gtest/gtest.h>

#include "vantorel/timeline/recall_playhead.hpp"

namespace vantorel::timeline {
namespace {

RecallMoment at(std::int64_t ms) {
    RecallMoment m;
    m.id = "m" + std::to_string(ms);
    m.captured_at_ms = ms;
    m.application_name = "Editor";
    return m;
}

TEST(RecallPlayheadTest, ResolvesTheMomentAtOrBeforeThePlayheadOutsideIdleGaps) {
    const TimelineMoments moments(std::vector{at(0), at(60000), at(80000)});
    const struct {
        std::int64_t playhead;
        std::optional<std::size_t> index;
        const char* resolved;
    } cases[] = {
        {-5, 0, "m0"},        {0, 0, "m0"},         {5000, 0, "m0"},       {10000, 0, "m0"},
        {10001, 0, nullptr},  {60000, 1, "m60000"}, {70000, 1, "m60000"},  // 20 s apart: no gap
        {79999, 1, "m60000"}, {80000, 2, "m80000"}, {900000, 2, "m80000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.playhead);
        EXPECT_EQ(RecallPlayhead::resolveIndex(c.playhead, moments), c.index);
        const auto resolved = RecallPlayhead::resolve(c.playhead, moments);
        if (c.resolved == nullptr) {
            EXPECT_EQ(resolved, std::nullopt);
        } else {
            ASSERT_TRUE(resolved);
            EXPECT_EQ(moments.id(*resolved), c.resolved);
        }
    }
    EXPECT_FALSE(RecallPlayhead::resolveIndex(5, {}));
    EXPECT_EQ(RecallPlayhead::resolve(5, {}), std::nullopt);
}

TEST(RecallPlayheadTest, SteppingCountsMomentsAndEntersAndLeavesLive) {
    const TimelineMoments moments(std::vector{at(1000), at(2000), at(3000)});
    const struct {
        Playhead from;
        std::int64_t delta;
        Playhead to;
    } cases[] = {
        {{0, true}, -1, {3000, false}},     {{3000, false}, 1, {3000, true}},  {{2000, false}, -3, {1000, false}},
        {{1000, false}, -1, {1000, false}}, {{2500, false}, 0, {2000, false}}, {{0, true}, -3, {1000, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecallPlayhead::stepMoment(c.from, c.delta, moments), c.to) << c.from.playheadMs << " " << c.delta;
    }
    EXPECT_EQ(RecallPlayhead::stepMoment({42, true}, -1, {}), (Playhead{42, true}));
    EXPECT_EQ(RecallPlayhead::clamp(0, moments), 1000);
    EXPECT_EQ(RecallPlayhead::clamp(999999, moments), 4000);
    EXPECT_EQ(RecallPlayhead::clamp(77, {}), 0);
}

TEST(RecallPlayheadTest, MovingByDistanceSnapsOutOfIdleGapsTowardTheHeading) {
    const auto moments = std::make_shared<const TimelineMoments>(std::vector{at(0), at(300000)});
    const TimelineLayout layout(moments, 1000, 1, 5);
    const auto& idle = layout.runs()[1];
    ASSERT_TRUE(idle.isIdle);
    const double idleMiddle = idle.startX + idle.width / 2;
    const std::int64_t fromMs = layout.ms(idleMiddle + 40);
    // Dragging back in time (positive) into the gap lands before it; forward lands after it.
    EXPECT_EQ(RecallPlayhead::move({fromMs, false}, 40, layout), (Playhead{0, false}));
    EXPECT_EQ(RecallPlayhead::move({layout.ms(idleMiddle - 40), false}, -40, layout), (Playhead{300000, false}));
    // From live, a real move back leaves live; one too small to move a millisecond stays live.
    const Playhead back = RecallPlayhead::move({0, true}, 30, layout);
    EXPECT_FALSE(back.isLive);
    EXPECT_LT(back.playheadMs, layout.endMs());
    EXPECT_EQ(RecallPlayhead::move({0, true}, 1e-9, layout), (Playhead{300000, true}));
    EXPECT_EQ(RecallPlayhead::move({0, false}, -1e7, layout), (Playhead{300000, true}));
    const TimelineLayout empty(std::make_shared<const TimelineMoments>(), 1000, 1, 5);
    EXPECT_EQ(RecallPlayhead::move({7, false}, 100, empty), (Playhead{7, false}));
}

TEST(RecallStillRequestPolicyTest, PostersWhileMovingExactFramesWhenSettled) {
    RecallMoment packed = at(5);
    packed.image_artifact_id = "art";
    packed.gop = recall_client::RecallGopRef{"seg-1", 7, 0, 30, "av01"};
    EXPECT_EQ(RecallStillRequestPolicy::artifactID(packed, true), "gop-poster:seg-1#0");
    EXPECT_EQ(RecallStillRequestPolicy::artifactID(packed, false), "gop:seg-1#7");
    RecallMoment plain = at(5);
    plain.image_artifact_id = "art";
    EXPECT_EQ(RecallStillRequestPolicy::artifactID(plain, true), "art");
    EXPECT_EQ(RecallStillRequestPolicy::artifactID(plain, false), "art");
    plain.image_artifact_id.reset();
    EXPECT_EQ(RecallStillRequestPolicy::artifactID(plain, false), "m5");
}

}  // namespace
}  // namespace vantorel::timeline
