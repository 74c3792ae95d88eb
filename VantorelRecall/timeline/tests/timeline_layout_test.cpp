#include <gtest/gtest.h>

#include <memory>

#include "vantorel/timeline/timeline_layout.hpp"

namespace vantorel::timeline {
namespace {

RecallMoment moment(std::int64_t at, std::optional<std::string> app = "Editor",
                    std::optional<std::string> bundle = "org.example.editor", bool favorite = false) {
    RecallMoment m;
    m.id = "m" + std::to_string(at);
    m.captured_at_ms = at;
    m.application_name = std::move(app);
    m.bundle_identifier = std::move(bundle);
    m.is_favorite = favorite;
    return m;
}

Moments share(std::vector<RecallMoment> moments) {
    return std::make_shared<const TimelineMoments>(moments);
}

struct RunShape {
    std::string name;
    std::int64_t startMs;
    std::int64_t endMs;
    std::size_t startIndex;
    std::size_t endIndex;
    bool isIdle;
};

void expect_runs(const std::vector<RawRun>& runs, const std::vector<RunShape>& shapes) {
    ASSERT_EQ(runs.size(), shapes.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].id, i);
        EXPECT_EQ(runs[i].identity.name, shapes[i].name);
        EXPECT_EQ(runs[i].startMs, shapes[i].startMs);
        EXPECT_EQ(runs[i].endMs, shapes[i].endMs);
        EXPECT_EQ(runs[i].startIndex, shapes[i].startIndex);
        EXPECT_EQ(runs[i].endIndex, shapes[i].endIndex);
        EXPECT_EQ(runs[i].isIdle, shapes[i].isIdle);
    }
}

TEST(TimelineLayoutTest, BoundsAndRunsFollowTheGapAndApplicationRules) {
    const std::int64_t t = 1'700'000'000'000;
    const struct {
        const char* what;
        std::vector<RecallMoment> moments;
        std::pair<std::int64_t, std::int64_t> bounds;
        std::vector<RunShape> runs;
    } cases[] = {
        {"empty", {}, {0, 1}, {}},
        {"one moment", {moment(t)}, {t, t + 10000}, {{"Editor", t, t + 10000, 0, 0, false}}},
        {"45 s apart in one application",
         {moment(t), moment(t + 45000)},
         {t, t + 90000},
         {{"Editor", t, t + 10000, 0, 0, false},
          {"休眠", t + 10000, t + 45000, 0, 0, true},
          {"Editor", t + 45000, t + 90000, 1, 1, false}}},
        {"a gap of exactly 30 s keeps one run",
         {moment(t), moment(t + 30000)},
         {t, t + 60000},
         {{"Editor", t, t + 60000, 0, 1, false}}},
        {"30001 ms opens an idle run",
         {moment(t), moment(t + 30001)},
         {t, t + 60002},
         {{"Editor", t, t + 10000, 0, 0, false},
          {"休眠", t + 10000, t + 30001, 0, 0, true},
          {"Editor", t + 30001, t + 60002, 1, 1, false}}},
        {"an application change 5 s later",
         {moment(t), moment(t + 5000, "Mail", "org.example.mail")},
         {t, t + 10000},
         {{"Editor", t, t + 5000, 0, 0, false}, {"Mail", t + 5000, t + 10000, 1, 1, false}}},
        {"moments 200 ms apart count 1000 ms for the median",
         {moment(t), moment(t + 200), moment(t + 400)},
         {t, t + 1400},
         {{"Editor", t, t + 1400, 0, 2, false}}},
        {"no name and equal bundles share an unknown run",
         {moment(t, std::nullopt, "b"), moment(t + 1000, std::nullopt, "b")},
         {t, t + 2000},
         {{"Unknown app", t, t + 2000, 0, 1, false}}},
        {"one bundle absent splits the run",
         {moment(t, "Editor", "b"), moment(t + 1000, "Editor", std::nullopt)},
         {t, t + 2000},
         {{"Editor", t, t + 1000, 0, 0, false}, {"Editor", t + 1000, t + 2000, 1, 1, false}}},
        {"a gap shorter than the capture interval after the last moment ends the run at the next moment",
         {moment(t), moment(t + 40000, "Mail", "m"), moment(t + 41000, "Mail", "m")},
         {t, t + 41000 + 40000},
         {{"Editor", t, t + 10000, 0, 0, false},
          {"休眠", t + 10000, t + 40000, 0, 0, true},
          {"Mail", t + 40000, t + 81000, 1, 2, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TimelineLayout::timeBounds(TimelineMoments(c.moments)), c.bounds);
        expect_runs(TimelineLayout::makeRuns(TimelineMoments(c.moments), c.bounds.second), c.runs);
    }
}

TEST(TimelineLayoutTest, IdleTimeIsCappedAndRunsTileTheContent) {
    const std::int64_t t = 1'000'000;
    // Ten minutes of idle weighs two minutes.
    const auto moments = share({moment(t), moment(t + 10000), moment(t + 610000), moment(t + 620000)});
    const TimelineSpine spine(*moments);
    ASSERT_EQ(spine.raw.size(), 3u);
    EXPECT_EQ(spine.visualTotalMs, 20000 + 120000 + 20000);

    const TimelineLayout layout(spine, moments, 500, 0.12 * 10, 5);
    // Base width: the viewport's 1.18 beats 160 s x 1.2 pt/s.
    EXPECT_DOUBLE_EQ(layout.contentWidth(), 590);
    double x = 0;
    for (std::size_t i = 0; i < layout.runs().size(); ++i) {
        const AppUsageRun& run = layout.runs()[i];
        EXPECT_DOUBLE_EQ(run.startX, x);
        x = run.endX();
        if (i + 1 < layout.runs().size()) {
            EXPECT_EQ(run.endMs, layout.runs()[i + 1].startMs);
        }
    }
    EXPECT_DOUBLE_EQ(layout.runs()[1].width, 590.0 * 120000 / 160000);
    EXPECT_EQ(layout.runs()[1].applicationName(), "休眠");
    EXPECT_FALSE(layout.runs()[1].bundleIdentifier());
}

TEST(TimelineLayoutTest, WidthsHonourTheMinimumAndTheTimeScaleCap) {
    const std::int64_t t = 0;
    const auto single = share({moment(t)});
    const struct {
        double viewport;
        double density;
        double width;
    } cases[] = {{0, 0.12, 5}, {100, 0.12, 118}, {100, 100, 1000}, {100, 100000, 64000}};
    for (const auto& c : cases) {
        const TimelineLayout layout(single, c.viewport, c.density, 5);
        EXPECT_DOUBLE_EQ(layout.contentWidth(), std::max({std::max(c.viewport, 1.0) * 1.18, c.width, 5.0}))
            << c.viewport << " " << c.density;
    }
    // Many short runs can push the content past the cap through the minimum width.
    std::vector<RecallMoment> alternating;
    for (int i = 0; i < 20; ++i) {
        alternating.push_back(moment(i * 1000, i % 2 ? "A" : "B", std::nullopt));
    }
    const TimelineLayout wide(share(alternating), 10, 0.001, 5);
    EXPECT_DOUBLE_EQ(wide.contentWidth(), 20 * 5);
}

TEST(TimelineLayoutTest, TimeAndXMapBothWaysAndRunsAreFound) {
    const std::int64_t t = 1'000'000;
    const auto moments = share({moment(t, "A", "a", true), moment(t + 20000, "A", "a"), moment(t + 100000, "B", "b"),
                                moment(t + 110000, "B", "b", true)});
    const TimelineLayout layout(moments, 800, 2, 5);
    for (std::int64_t ms = layout.startMs(); ms < layout.endMs(); ms += 997) {
        const std::int64_t back = layout.ms(layout.x(ms));
        EXPECT_LE(std::llabs(back - ms), 1) << ms;
    }
    EXPECT_EQ(layout.ms(-5), layout.startMs());
    EXPECT_EQ(layout.ms(0), layout.startMs());
    EXPECT_EQ(layout.ms(layout.contentWidth() + 1), layout.endMs());
    EXPECT_EQ(layout.x(layout.startMs() - 1), 0);
    EXPECT_EQ(layout.x(layout.endMs() + 1), layout.contentWidth());
    EXPECT_EQ(layout.playheadX(t, true), layout.contentWidth());

    EXPECT_EQ(layout.run(t - 50)->id, 0u);
    EXPECT_EQ(layout.run(layout.endMs() + 50)->id, layout.runs().back().id);
    EXPECT_EQ(layout.run(t + 40000)->isIdle, true);
    EXPECT_EQ(layout.runAtX(layout.contentWidth())->id, layout.runs().back().id);
    EXPECT_EQ(layout.clamp(0), layout.startMs());

    ASSERT_EQ(layout.favorites().size(), 2u);
    EXPECT_EQ(layout.favorites()[0], (TimelineFavorite{"m1000000", 0}));
    EXPECT_DOUBLE_EQ(layout.favorites()[1].x, layout.x(t + 110000));

    const RunRange all = layout.runsIntersecting(-100, layout.contentWidth() + 100);
    EXPECT_EQ(all, (RunRange{0, layout.runs().size()}));
    const double idleMiddle = layout.runs()[1].startX + layout.runs()[1].width / 2;
    EXPECT_EQ(layout.runsIntersecting(idleMiddle, idleMiddle), (RunRange{1, 2}));
    const TimelineLayout empty(share({}), 800, 2, 5);
    EXPECT_EQ(empty.runsIntersecting(0, 10), (RunRange{}));
    EXPECT_FALSE(empty.run(5));
    EXPECT_EQ(empty.contentWidth(), 1);
    EXPECT_EQ(empty.ms(0.5), 1);
}

TEST(TimelineLayoutTest, SnappingLeavesIdleGapsOnTheWantedSide) {
    const std::int64_t t = 1'000'000;
    const auto moments = share({moment(t), moment(t + 100000)});
    const TimelineLayout layout(moments, 800, 2, 5);
    const struct {
        std::int64_t ms;
        int preferring;
        std::int64_t snapped;
    } cases[] = {
        {t + 30000, -1, t},         {t + 30000, 1, t + 100000},   {t + 30000, 0, t},
        {t + 90000, 0, t + 100000}, {t + 55000, 0, t + 100000},   {t + 55000 - 5000, 0, t},  // a tie goes before
        {t + 5000, 1, t + 5000},    {t + 120000, -1, t + 120000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(layout.snapToRecordedMs(c.ms, c.preferring), c.snapped) << c.ms << " " << c.preferring;
    }
}

TEST(TimelineLayoutTest, TheCacheScansOnlyForNewMomentsAndPlacesOnlyForNewGeometry) {
    TimelineLayoutCache cache;
    const auto moments = share({moment(0), moment(60000)});
    const TimelineLayout& first = cache.layout(moments, 800, 0.12);
    EXPECT_EQ(first.runs().size(), 3u);
    cache.layout(moments, 800, 0.12);
    EXPECT_EQ(cache.scans(), 1);
    EXPECT_EQ(cache.placements(), 1);
    // An equal copy of the moments is the same input.
    cache.layout(std::make_shared<const TimelineMoments>(*moments), 800, 0.12);
    EXPECT_EQ(cache.scans(), 1);
    cache.layout(moments, 800, 0.24);
    EXPECT_EQ(cache.scans(), 1);
    EXPECT_EQ(cache.placements(), 2);
    auto changed = std::vector{moments->at(0), moments->at(1)};
    changed[1].is_favorite = true;
    const TimelineLayout& refreshed = cache.layout(share(changed), 800, 0.24);
    EXPECT_EQ(cache.scans(), 2);
    EXPECT_EQ(cache.placements(), 3);
    EXPECT_EQ(refreshed.favorites().size(), 1u);
}

// A refresh splices a new tail onto the moments: the cache lays out from the first changed
// moment on, and what it gives is the layout of the new moments made afresh.
TEST(TimelineLayoutTest, TheCacheLaysOutASplicedTailAsAFreshLayoutWould) {
    std::vector<RecallMoment> day;
    for (int i = 0; i < 40; ++i) {
        const std::int64_t at = i * 5'000 + (i >= 20 ? 90'000 : 0);  // an idle gap after the 20th
        day.push_back(
            moment(at, i % 7 < 4 ? "Editor" : "Browser", i % 7 < 4 ? "org.example.editor" : "org.web", i % 9 == 0));
    }
    const auto slice = [&](std::size_t count) { return std::vector(day.begin(), day.begin() + std::ptrdiff_t(count)); };
    struct Case {
        const char* what;
        std::vector<RecallMoment> moments;
    };
    auto favourite = slice(40);
    favourite[38].is_favorite = true;
    auto renamed = slice(40);
    renamed[39].application_name = "Terminal";
    auto longerGap = slice(40);
    longerGap.push_back(moment(longerGap.back().captured_at_ms + 600'000));
    auto earlier = slice(40);
    earlier[2].application_name = "Terminal";
    const Case cases[] = {
        {"moments added", slice(40)},
        {"a moment changed to a favourite", favourite},
        {"the last moment in another application", renamed},
        {"a moment after ten idle minutes, which moves the median", longerGap},
        {"the tail taken back to before the idle gap", slice(18)},
        {"a moment near the start changed", earlier},
        {"every moment gone", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TimelineLayoutCache cache;
        cache.layout(share(slice(30)), 800, 0.12);
        const TimelineLayout& spliced = cache.layout(share(c.moments), 800, 0.12);
        EXPECT_EQ(spliced, TimelineLayout(share(c.moments), 800, 0.12, TimelineLayout::minimumSegmentWidth));
        EXPECT_EQ(cache.scans(), 2);
        // A new zoom re-places the runs it kept.
        EXPECT_EQ(cache.layout(share(c.moments), 800, 0.5),
                  TimelineLayout(share(c.moments), 800, 0.5, TimelineLayout::minimumSegmentWidth));
    }
}

TEST(TimelineLayoutTest, IdentitiesHashNameThenBundlePresence) {
    const std::hash<AppUsageIdentity> hash;
    const AppUsageIdentity none{"A", std::nullopt};
    const AppUsageIdentity empty{"A", std::string()};
    EXPECT_NE(none, empty);
    EXPECT_NE(hash(none), hash(empty));
    EXPECT_EQ(hash(AppUsageIdentity{"A", "x"}), hash(AppUsageIdentity{"A", "x"}));
}

}  // namespace
}  // namespace vantorel::timeline
