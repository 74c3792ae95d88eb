// History clearing and recording stop store the memory episode in progress first, so it is
// cleared with the rest or kept; the ranges of the three scopes.
#include <string>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "handler_fixture.hpp"
#include "vantorel/daemon/recall/history_clearing.hpp"
#include "vantorel/daemon/runtime/environment.hpp"
#include "vantorel/test_support/scoped_environment.hpp"

namespace vantorel::daemon {
namespace {

using protocol::HistoryScope;

class HistoryClearingTest : public testing::HandlerFixture {
protected:
    // One window on screen from two minutes ago until one minute ago: an episode of 60 s, open.
    void open_episode() {
        const std::string snapshot = R"({"application_name":"Editor","window_title":"Plan"})";
        const std::int64_t start = now_ms() - 120'000;
        for (std::int64_t t = start; t <= start + 60'000; t += 10'000) {
            memory::observe_and_maybe_commit(*vault, *state->capture.memory, t, "m", snapshot);
        }
    }
    std::size_t memories() {
        auto stored = vault->memories().overlapping(std::numeric_limits<std::int64_t>::min(),
                                                    std::numeric_limits<std::int64_t>::max(), 100);
        EXPECT_TRUE(stored);
        return stored ? stored->size() : 0;
    }
};

TEST_F(HistoryClearingTest, TheOpenEpisodeIsStoredBeforeTheHistoryGoes) {
    open_episode();
    const auto reply = call(protocol::Request::ClearHistory{.scope = HistoryScope::LastHour});
    ASSERT_TRUE(reply.ok) << reply.error.value_or("");
    EXPECT_EQ((*reply.data)["scope"], "last_hour");
    EXPECT_EQ((*reply.data)["deleted"], 0);
    EXPECT_EQ((*reply.data)["to_ms"].get<std::int64_t>() - (*reply.data)["from_ms"].get<std::int64_t>(), 3'600'000);
    memory::flush(*vault, *state->capture.memory);
    EXPECT_EQ(memories(), 0U) << "the episode was flushed, then deleted with the hour";
}

TEST_F(HistoryClearingTest, RecordStopStoresTheOpenEpisode) {
    open_episode();
    const auto reply = call(protocol::Request::RecordStop{});
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(memories(), 1U);
}

TEST(HistoryRange, EachScopeCoversItsPeriod) {
    test_support::ScopedEnvironment zone{{"TZ", "Asia/Kolkata"}};
    const std::int64_t now = 1'700'000'000'000;  // 2023-11-15 03:43:20 in Kolkata
    const std::int64_t kolkata_midnight = 1'699'986'600'000;
    EXPECT_EQ(history_range(HistoryScope::LastHour, now), std::pair(now - 3'600'000, now));
    EXPECT_EQ(history_range(HistoryScope::Today, now), std::pair(kolkata_midnight, kolkata_midnight + 86'399'999));
    const std::pair<std::int64_t, std::int64_t> everything{0, now};
    EXPECT_EQ(history_range(HistoryScope::All, now), everything);
}

}  // namespace
}  // namespace vantorel::daemon
