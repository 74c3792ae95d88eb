#include "vantorel/overlay/prepared_timeline.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vantorel::overlay {
namespace {

RecallMoment moment(std::string id, std::int64_t at) {
    RecallMoment m;
    m.id = std::move(id);
    m.session_id = "s";
    m.captured_at_ms = at;
    return m;
}

std::vector<std::string> ids(const TimelineMoments& moments) {
    std::vector<std::string> result;
    for (std::size_t i = 0; i < moments.size(); ++i) result.emplace_back(moments.id(i));
    return result;
}

// The place of the moment with this identifier, as the store finds it.
std::int64_t capturedAt(const PreparedTimeline& timeline, std::string_view id) {
    const auto found = timeline.moments.find(id);
    return found ? timeline.moments.capturedAtMs(*found) : -1;
}

TimelineMoments listed(const std::vector<RecallMoment>& moments) {
    return TimelineMoments(moments);
}

TimelineMoments evenlySpaced(int count) {
    std::vector<RecallMoment> moments;
    for (int i = 0; i < count; ++i) moments.push_back(moment("m" + std::to_string(100 + i), 1'000 * (i + 1)));
    return listed(moments);
}

TEST(PreparedTimeline, OrdersByTimeThenIdKeepsTheFirstDuplicateAndDropsTheText) {
    auto a = moment("b", 5'000);
    a.ocr_text = "what the screen said";
    a.transcript_text = "what was said";
    a.application_name = "Terminal";
    const auto prepared = prepareTimeline(listed({a, moment("a", 5'000), moment("c", 1'000), moment("a", 9'000)}));
    EXPECT_EQ(ids(prepared.moments), (std::vector<std::string>{"c", "a", "b", "a"}));
    EXPECT_EQ(capturedAt(prepared, "a"), 5'000);
    const auto kept = prepared.moments.at(2);
    EXPECT_FALSE(kept.ocr_text);
    EXPECT_FALSE(kept.transcript_text);
    EXPECT_EQ(kept.application_name, "Terminal");
    const auto reversed = prepareTimeline(listed({moment("a", 5'000), moment("b", 5'000)}));
    EXPECT_EQ(ids(reversed.moments), (std::vector<std::string>{"a", "b"}));
}

TEST(PreparedTimeline, BoundsRunToTheLastMomentPlusTheMedianGapAtMostAMinute) {
    struct Case {
        std::vector<std::int64_t> times;
        TimelineBounds expected;
    };
    const Case cases[] = {
        {{}, {0, 1}},
        {{7'000}, {7'000, 17'000}},
        {{0, 2'000, 4'000, 100'000}, {0, 102'000}},
        {{0, 500'000}, {0, 560'000}},
    };
    for (const auto& c : cases) {
        std::vector<RecallMoment> moments;
        for (const auto t : c.times) moments.push_back(moment("m" + std::to_string(t), t));
        EXPECT_EQ(timeBounds(TimelineMoments(moments)), c.expected) << c.times.size();
    }
}

TEST(PreparedTimeline, RefreshAsksFromTheTwentiethNewestMomentAndFromBeforeNowOnceTheClockIsBehindIt) {
    constexpr std::int64_t later = 10'000'000;
    const struct {
        int count;  // moments at 1 s, 2 s, ...
        std::int64_t nowMs;
        std::int64_t expected;
    } cases[] = {
        {5, later, 1'000},
        {20, later, 1'000},
        {21, later, 2'000},
        {21, 21'000, 2'000},  // now is the newest moment's time
        // The clock set back behind the newest moment: ten minutes before now, or the tail.
        {21, 20'999, 20'999 - 600'000},
        {1'000, 700'000, 100'000},
        {1'000, 900'000, 300'000},
        {21, std::numeric_limits<std::int64_t>::min() + 5, std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refreshSinceMs(evenlySpaced(c.count), c.nowMs), c.expected) << c.count << " " << c.nowMs;
    }
}

TEST(PreparedTimeline, MergeSplicesTheTailAndReportsAnUnchangedTail) {
    const auto timeline = prepareTimeline(evenlySpaced(4));  // 1000..4000
    const auto& current = timeline.moments;
    EXPECT_FALSE(mergeTimeline(timeline, 3'000, listed({current.at(3), current.at(2)})));

    auto changed = current.at(3);
    changed.is_favorite = true;
    const auto updated = mergeTimeline(timeline, 3'000, listed({changed, moment("m900", 5'000)}));
    ASSERT_TRUE(updated);
    // m102 (at 3000) was deleted on the daemon's side: it goes.
    EXPECT_EQ(ids(updated->moments), (std::vector<std::string>{"m100", "m101", "m103", "m900"}));
    EXPECT_TRUE(updated->moments.isFavorite(2));
    EXPECT_EQ(capturedAt(*updated, "m102"), -1);
    EXPECT_EQ(updated->bounds.endMs, 6'000);
}

// The bounds a splice or a fill keeps up to date from the gaps it drops and brings are those of
// the list it makes, counted afresh.
TEST(PreparedTimeline, SplicedAndFilledTimelinesKeepTheBoundsOfTheirMoments) {
    std::vector<RecallMoment> all;
    for (const std::int64_t t : {1'000, 2'000, 4'000, 9'000, 9'500, 30'000, 31'000, 33'000, 90'000, 91'000})
        all.push_back(moment("m" + std::to_string(t), t));
    const auto slice = [&](std::size_t first, std::size_t last) {
        return listed(
            std::vector<RecallMoment>(all.begin() + std::ptrdiff_t(first), all.begin() + std::ptrdiff_t(last)));
    };
    auto timeline = prepareTimeline(slice(6, 8));
    for (const std::size_t first : {4, 1, 0}) {
        std::vector<TimelineMoments> page;
        page.push_back(slice(first, 6));
        timeline = prependTimeline(std::move(page), timeline);
        EXPECT_EQ(timeline.bounds, timeBounds(timeline.moments)) << "filled from " << first;
    }
    // Tails that add moments, drop one and change the gaps' median.
    const std::vector<std::vector<std::int64_t>> tails = {
        {31'000, 33'000, 90'000}, {31'000, 90'000, 91'000}, {31'000, 31'500, 32'000, 32'500, 33'000}, {}};
    for (const auto& times : tails) {
        std::vector<RecallMoment> tail;
        for (const auto t : times) tail.push_back(moment("m" + std::to_string(t), t));
        auto merged = mergeTimeline(timeline, 31'000, listed(tail));
        ASSERT_TRUE(merged) << times.size();
        timeline = std::move(*merged);
        EXPECT_EQ(timeline.bounds, timeBounds(timeline.moments)) << times.size() << " moments from 31000 on";
    }
}

TEST(PreparedTimeline, OlderPagesKeepWhatLiesBeforeTheirPlaceAndGoInFront) {
    // A daemon that ignored the window sends what is not older too; ties go by identifier.
    const auto page = preparedOlderPage(
        listed({moment("c", 7'000), moment("b", 5'000), moment("a", 3'000), moment("a", 5'000)}), {5'000, "b"});
    EXPECT_EQ(ids(page), (std::vector<std::string>{"a", "a"}));
    const auto current = prepareTimeline(listed({moment("d", 9'000), moment("e", 9'500)}));
    std::vector<TimelineMoments> newestFirst;
    newestFirst.emplace_back(std::vector{moment("c", 7'000), moment("d", 9'000)});
    newestFirst.emplace_back(std::vector{moment("b", 2'000)});
    const auto merged = prependTimeline(newestFirst, current);
    EXPECT_EQ(ids(merged.moments), (std::vector<std::string>{"b", "c", "d", "e"})) << "nothing loaded comes twice";
    EXPECT_EQ(merged.bounds.startMs, 2'000);
    EXPECT_EQ(capturedAt(merged, "c"), 7'000);
}

TEST(PreparedTimeline, PlayheadTargetRules) {
    const auto timeline = prepareTimeline(evenlySpaced(3));  // 1000..3000, bounds [1000, 4000]
    struct Case {
        const char* name;
        PlayheadTargetInput input;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"a requested moment wins", {"m100", true, 2'500, "m101"}, 1'000},
        {"an unknown request falls to the newest", {"gone", false, 2'500, {}}, 3'000},
        {"preserving inside the bounds keeps the time", {{}, true, 2'500, "deleted"}, 2'500},
        {"preserving outside goes to the moment shown", {{}, true, 9'000, "m101"}, 2'000},
        {"preserving outside with it gone goes newest", {{}, true, 9'000, "deleted"}, 3'000},
        {"live goes newest", {{}, false, 1'500, "m100"}, 3'000},
    };
    for (const auto& c : cases) EXPECT_EQ(playheadTarget(timeline, c.input), c.expected) << c.name;
    EXPECT_EQ(playheadTarget(prepareTimeline({}), {{}, true, 500, {}}), 0);
}

TEST(PreparedTimeline, PlayheadResolvesAndClamps) {
    const auto moments =
        prepareTimeline(listed({moment("a", 1'000), moment("b", 2'000), moment("c", 100'000)})).moments;
    const TimelineBounds bounds = timeBounds(moments);
    EXPECT_EQ(resolveIndex(0, moments), 0u);
    EXPECT_EQ(resolveIndex(2'500, moments), 1u);
    EXPECT_EQ(resolveMoment(2'500, moments), 1u);
    EXPECT_EQ(resolveMoment(50'000, moments), std::nullopt);  // inside the gap
    EXPECT_EQ(resolveMoment(200'000, moments), 2u);
    EXPECT_FALSE(resolveIndex(0, {}));
    EXPECT_EQ(clampPlayhead(0, moments, bounds), 1'000);
    EXPECT_EQ(clampPlayhead(900'000, moments, bounds), bounds.endMs);
    EXPECT_EQ(clampPlayhead(900'000, {}, {}), 0);
}

// Packing moves stills into segments long after a moment was loaded: the window read again
// around a moment replaces just the moments it spans.
TEST(PreparedTimeline, AWindowReadAgainReplacesTheMomentsItSpans) {
    const auto current = prepareTimeline(evenlySpaced(10));  // m100 at 1 s ... m109 at 10 s
    const auto packed = [](std::string id, std::int64_t at) {
        auto m = moment(std::move(id), at);
        m.gop = recall_client::RecallGopRef{.segment_id = "seg", .index = 3, .keyframe_index = 0};
        return m;
    };
    struct Case {
        const char* name;
        std::vector<RecallMoment> window;
        std::optional<recall_client::RecallTimelineKey> before;
        std::size_t limit;
        std::vector<std::string> expected;
        std::vector<std::string> packedIDs;
    };
    const recall_client::RecallTimelineKey beforeM105{6'000, "m105"};  // m105 at 6 s
    const Case cases[] = {
        {"a full window in the middle",
         {packed("m103", 4'000), packed("m104", 5'000)},
         beforeM105,
         2,
         {"m100", "m101", "m102", "m103", "m104", "m105", "m106", "m107", "m108", "m109"},
         {"m103", "m104"}},
        {"a moment deleted meanwhile goes",
         {packed("m102", 3'000), packed("m104", 5'000)},
         beforeM105,
         2,
         {"m100", "m101", "m102", "m104", "m105", "m106", "m107", "m108", "m109"},
         {"m102", "m104"}},
        {"a short window reaches back to the first",
         {packed("m101", 2'000)},
         beforeM105,
         4,
         {"m101", "m105", "m106", "m107", "m108", "m109"},
         {"m101"}},
        {"without a bound it runs to the end, new moments included",
         {packed("m108", 9'000), packed("m109", 10'000), moment("m110", 11'000)},
         std::nullopt,
         3,
         {"m100", "m101", "m102", "m103", "m104", "m105", "m106", "m107", "m108", "m109", "m110"},
         {"m108", "m109"}},
        {"what lies at or after the bound is left out",
         {packed("m104", 5'000), packed("m105", 6'000)},
         beforeM105,
         2,
         {"m100", "m101", "m102", "m103", "m104", "m105", "m106", "m107", "m108", "m109"},
         {"m104"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto spliced = spliceWindow(current, listed(c.window), c.before, c.limit);
        ASSERT_TRUE(spliced);
        EXPECT_EQ(ids(spliced->moments), c.expected);
        std::vector<std::string> packedIDs;
        for (std::size_t i = 0; i < spliced->moments.size(); ++i) {
            if (spliced->moments.at(i).gop) packedIDs.emplace_back(spliced->moments.id(i));
        }
        EXPECT_EQ(packedIDs, c.packedIDs);
        EXPECT_EQ(capturedAt(*spliced, c.expected.back()), spliced->moments.capturedAtMs(spliced->moments.size() - 1));
        EXPECT_EQ(spliced->bounds, timeBounds(spliced->moments));
    }
    // Read again unchanged: nothing to apply.
    EXPECT_FALSE(spliceWindow(current, listed({moment("m103", 4'000), moment("m104", 5'000)}), beforeM105, 2));
}

}  // namespace
}  // namespace vantorel::overlay
