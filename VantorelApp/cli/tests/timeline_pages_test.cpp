// The paged whole timeline against a stand-in that answers listings as the daemon does: the
// newest `limit` moments before a place, oldest first, refusing a page longer than it carries.
#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "vantorel/cli/timeline_pages.hpp"

namespace vantorel::cli {
namespace {

using nlohmann::json;

struct Timeline {
    std::vector<TimelinePlace> moments;  // in timeline order
    // Pages of more moments than this are refused as too long.
    std::uint64_t mostInAReply = 1'000'000;
    std::vector<json> asked;
    // Runs before the answer to each request that lists text: a change made meanwhile.
    std::function<void(Timeline&)> meanwhile;

    std::expected<json, PageFailure> answer(const json& request) {
        asked.push_back(request);
        if (!request.value("without_text", false) && meanwhile) meanwhile(*this);
        const auto limit = request.at("limit").get<std::uint64_t>();
        auto end = moments.end();
        if (request.contains("before_ms")) {
            const TimelinePlace before{request.at("before_ms").get<std::int64_t>(), request.value("before_id", "")};
            end = std::lower_bound(moments.begin(), moments.end(), before);
        }
        const auto count = std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(end - moments.begin()));
        if (count > mostInAReply) return std::unexpected(PageFailure{"too long", true});
        json page = json::array();
        for (auto at = end - static_cast<std::ptrdiff_t>(count); at != end; ++at) {
            page.push_back({{"captured_at_ms", at->capturedAtMs}, {"id", at->id}});
        }
        return page;
    }
};

std::vector<TimelinePlace> placesFrom(std::int64_t first, std::size_t count) {
    std::vector<TimelinePlace> places;
    // Two moments to a millisecond, which their ids order.
    for (std::size_t i = 0; i < count; ++i) {
        places.push_back({first + static_cast<std::int64_t>(i / 2), i % 2 == 0 ? "a" : "b"});
    }
    return places;
}

std::expected<std::vector<TimelinePlace>, std::string> listed(Timeline& timeline, TimelineListing listing = {}) {
    if (listing.pageMoments == TimelineListing{}.pageMoments) listing = {.pageMoments = 4, .markingPageMoments = 8};
    std::vector<TimelinePlace> taken;
    auto done = listWholeTimeline(
        listing, [&](const json& request) { return timeline.answer(request); },
        [&](const json& moment) {
            taken.push_back({moment.at("captured_at_ms").get<std::int64_t>(), moment.at("id").get<std::string>()});
            return true;
        });
    if (!done) return std::unexpected(done.error());
    return taken;
}

TEST(TimelinePages, EveryMomentOnceOldestFirstWhateverItsLength) {
    for (const std::size_t count : {0, 1, 3, 4, 5, 8, 9, 31, 32, 33}) {
        Timeline timeline{placesFrom(1'000, count)};
        const auto moments = listed(timeline);
        ASSERT_TRUE(moments) << moments.error();
        EXPECT_EQ(*moments, timeline.moments) << count;
        // No page asked for more than a page: the stand-in would have listed every moment at once.
        for (const auto& request : timeline.asked) EXPECT_LE(request.at("limit"), 8) << request;
    }
}

TEST(TimelinePages, APageTooLongForOneReplyIsAskedForInHalves) {
    Timeline timeline{placesFrom(1'000, 21), 3};
    const auto moments = listed(timeline);
    ASSERT_TRUE(moments) << moments.error();
    EXPECT_EQ(*moments, timeline.moments);

    Timeline single{placesFrom(1'000, 2), 0};
    EXPECT_EQ(listed(single).error(), "too long") << "a moment longer than a reply ends the listing with its error";
}

TEST(TimelinePages, OnlyTheMomentsBeforeThePlaceAsked) {
    Timeline timeline{placesFrom(1'000, 20)};
    const auto moments =
        listed(timeline, {.before = TimelinePlace{1'005, "b"}, .pageMoments = 4, .markingPageMoments = 8});
    ASSERT_TRUE(moments) << moments.error();
    EXPECT_EQ(*moments, std::vector(timeline.moments.begin(), timeline.moments.begin() + 11));
}

// Moments deleted while the listing is read are left out, moments recorded meanwhile are listed at
// its end, and none is listed twice.
TEST(TimelinePages, MomentsDeletedOrRecordedMeanwhileAreTakenAsTheyAreThen) {
    Timeline timeline{placesFrom(1'000, 30)};
    int answered = 0;
    timeline.meanwhile = [&answered](Timeline& t) {
        if (answered++ != 2) return;
        // A clearing takes moments on both sides of a page's first one, then six are recorded.
        t.moments.erase(t.moments.begin() + 8, t.moments.begin() + 19);
        for (const auto& place : placesFrom(5'000, 6)) t.moments.push_back(place);
    };
    const auto moments = listed(timeline);
    ASSERT_TRUE(moments) << moments.error();
    EXPECT_EQ(*moments, timeline.moments);
}

}  // namespace
}  // namespace vantorel::cli
