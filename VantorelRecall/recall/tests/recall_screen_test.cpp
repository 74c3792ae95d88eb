// What the recall screen shows for each of its states, and what it warms and reloads as the
// playhead and the search selection move.
#include <gtest/gtest.h>

#include "vantorel/recall/recall_prefetch_plan.hpp"
#include "vantorel/recall/recall_screen_visibility.hpp"

namespace vantorel::recall {
namespace {

using timeline::RecallMoment;

TEST(RecallScreenVisibilityTest, LiveIsSeeThroughAndTheEmptyAndFailureCardsNeedNoMoments) {
    using V = RecallScreenVisibility;
    const RecallScreenState browsing{.hasMoments = true,
                                     .isLive = false,
                                     .hasShownMoment = true,
                                     .hasDisplayedStill = true,
                                     .settledStillIsShownMoment = true,
                                     .shownHasVisibleTranscript = true,
                                     .showsDetails = true,
                                     .hasSettingsAction = true,
                                     .hasRecordingAction = true};
    const V all = V::of(browsing);
    EXPECT_TRUE(all.backdrop && all.content && all.still && all.topAndSideScrims && all.ocrHighlight &&
                all.appIdentity && all.detailsButton && all.settingsButton && all.daySummaryPanel &&
                all.transcriptCaption && all.recordingButton && all.timelineTrack && all.detailsPanel);
    EXPECT_FALSE(all.failure || all.empty || all.filmstrip || all.processingBadge);

    auto live = browsing;
    live.isLive = true;
    const V seeThrough = V::of(live);
    EXPECT_FALSE(seeThrough.backdrop || seeThrough.still || seeThrough.topAndSideScrims || seeThrough.ocrHighlight ||
                 seeThrough.appIdentity || seeThrough.detailsButton || seeThrough.transcriptCaption ||
                 seeThrough.detailsPanel);
    EXPECT_TRUE(seeThrough.content && seeThrough.settingsButton && seeThrough.daySummaryPanel &&
                seeThrough.timelineTrack);

    const struct {
        RecallScreenState state;
        bool content, failure, empty, backdrop;
    } empties[] = {
        {{.load = LoadKind::loading}, false, false, true, true},
        {{.load = LoadKind::processing}, false, false, true, true},
        {{.load = LoadKind::failed}, false, true, false, true},
        // Live with nothing recorded: a daemon that cannot start is said, not hidden behind the
        // see-through layer and its "Nothing recorded yet.", and said over the backdrop.
        {{.isLive = true, .load = LoadKind::failed}, false, true, false, true},
        {{.isLive = true, .load = LoadKind::loading}, true, false, false, false},
    };
    for (const auto& c : empties) {
        const V shown = V::of(c.state);
        EXPECT_EQ(shown.content, c.content);
        EXPECT_EQ(shown.failure, c.failure);
        EXPECT_EQ(shown.empty, c.empty);
        EXPECT_EQ(shown.backdrop, c.backdrop);
    }

    auto searching = browsing;
    searching.hasSearchSession = true;
    EXPECT_TRUE(V::of(searching).timelineTrack) << "without a thumbnail loader the track stays";
    searching.hasThumbnailLoader = true;
    EXPECT_TRUE(V::of(searching).filmstrip);
    EXPECT_FALSE(V::of(searching).timelineTrack);

    auto preview = browsing;
    preview.settledStillIsShownMoment = false;
    preview.load = LoadKind::processing;
    EXPECT_FALSE(V::of(preview).ocrHighlight) << "outlines wait for the shown moment's exact still";
    EXPECT_TRUE(V::of(preview).processingBadge);
}

std::vector<RecallMoment> moments(int count) {
    std::vector<RecallMoment> list;
    for (int i = 0; i < count; ++i) {
        RecallMoment moment;
        moment.id = "m" + std::to_string(i);
        moment.captured_at_ms = 1'000'000 + i * 2'000;
        list.push_back(std::move(moment));
    }
    return list;
}

TEST(RecallPrefetchPlanTest, StillsAroundTheShownMomentComeNearestFirstOnTheSideOfTheLastMove) {
    using Ids = std::vector<std::string>;
    const auto list = moments(21);
    const auto at = [&](int index) { return list[std::size_t(index)].captured_at_ms; };
    const Ids forward = RecallPrefetchPlan::stillKeys(timeline::TimelineMoments(list), at(10), 1);
    ASSERT_EQ(forward.size(), 17u);
    EXPECT_EQ(Ids(forward.begin(), forward.begin() + 5), (Ids{"m10", "m11", "m9", "m12", "m8"}));
    EXPECT_EQ(Ids(forward.end() - 2, forward.end()), (Ids{"m18", "m2"}));
    const Ids backward = RecallPrefetchPlan::stillKeys(timeline::TimelineMoments(list), at(10), -1);
    EXPECT_EQ(Ids(backward.begin(), backward.begin() + 3), (Ids{"m10", "m9", "m11"}));
    EXPECT_EQ(backward.back(), "m18");
    EXPECT_EQ(RecallPrefetchPlan::stillKeys(timeline::TimelineMoments(list), at(0), -1),
              (Ids{"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8"}));

    auto packed = moments(3);
    for (auto& moment : packed) moment.gop = recall_client::RecallGopRef{"seg", 0, 0, 30, "av1"};
    packed[2].gop->keyframe_index = 2;
    EXPECT_EQ(RecallPrefetchPlan::stillKeys(timeline::TimelineMoments(packed), packed[0].captured_at_ms, 1),
              (Ids{"gop-poster:seg#0", "gop-poster:seg#2"}))
        << "moments of one group share their key frame";
    EXPECT_TRUE(RecallPrefetchPlan::stillKeys({}, 0, 1).empty());
}

TEST(RecallPrefetchPlanTest, ThumbnailsAndTaskKeysFollowTheSearchSelection) {
    overlay::RecallSearchSession session{"invoice", {}, 3, 1};
    for (const char* id : {"a", "b", "c"}) session.frames.push_back({id, 0, {}});
    EXPECT_EQ(RecallPrefetchPlan::thumbnailMomentIDs(session), (std::vector<std::string>{"a", "b", "c"}));

    const auto list = moments(2);
    EXPECT_EQ(RecallPrefetchPlan::highlightKey(&list[1], &session), "m1|invoice");
    EXPECT_EQ(RecallPrefetchPlan::highlightKey(&list[1], nullptr), "m1|");
    EXPECT_EQ(RecallPrefetchPlan::highlightKey(nullptr, nullptr), "-|");
    EXPECT_EQ(RecallPrefetchPlan::stillTaskKey(&list[0], -1, false), "m0:-1:false");
    EXPECT_EQ(RecallPrefetchPlan::thumbnailTaskKey(nullptr, true), "-1:true");
    EXPECT_EQ(RecallPrefetchPlan::thumbnailTaskKey(&session, false), "1:false");
    EXPECT_EQ(RecallPrefetchPlan::dayTaskKey("2025-03-07", true), "2025-03-07:true");
}

}  // namespace
}  // namespace vantorel::recall
