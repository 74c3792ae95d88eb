// History clearing and recording stop store the memory episode in progress first, so it is
// cleared with the rest or kept.
#include <string>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "capture_fixture.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/daemon/capture/memory_episodes.hpp"
#include "vantorel/daemon/capture/recording.hpp"
#include "vantorel/daemon/recall/history_clearing.hpp"
#include "vantorel/daemon/recall/recall_state.hpp"

namespace vantorel::daemon {
namespace {

using protocol::HistoryScope;

class HistoryClearingTest : public testing::CaptureFixture {
protected:
    // The recall's state, reaching the episode through the capture as the daemon's does.
    SharedRecallState recall = std::make_shared<RecallState>(RecallState{
        .vault = async_vault, .queue = queue, .memory_episode = std::make_shared<CaptureMemoryEpisode>(*state)});

    // One window on screen from two minutes ago until one minute ago: an episode of 60 s, open.
    void open_episode() {
        const std::string snapshot = R"({"application_name":"Editor","window_title":"Plan"})";
        const std::int64_t start = common::now_ms() - 120'000;
        for (std::int64_t t = start; t <= start + 60'000; t += 10'000) {
            memory::observe_and_maybe_commit(*vault, *state->memory, t, "m", snapshot);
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
    const auto reply = run(clear_history(recall, HistoryScope::LastHour));
    ASSERT_TRUE(reply.ok) << reply.error.value_or("");
    EXPECT_EQ((*reply.data)["scope"], "last_hour");
    EXPECT_EQ((*reply.data)["deleted"], 0);
    EXPECT_EQ((*reply.data)["to_ms"].get<std::int64_t>() - (*reply.data)["from_ms"].get<std::int64_t>(), 3'600'000);
    memory::flush(*vault, *state->memory);
    EXPECT_EQ(memories(), 0U) << "the episode was flushed, then deleted with the hour";
}

TEST_F(HistoryClearingTest, RecordStopStoresTheOpenEpisode) {
    open_episode();
    const auto reply = run(record_stop(state, std::nullopt));
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(memories(), 1U);
}
}  // namespace
}  // namespace vantorel::daemon
