#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "handler_fixture.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/daemon/capture/recording.hpp"
#include "vantorel/daemon/recall/recall_handlers.hpp"
#include "vantorel/test_support/eventually.hpp"

namespace vantorel::daemon {
namespace {

using protocol::JsonValue;
using protocol::Request;
using protocol::Response;
using protocol::SearchHit;
using testing::data_of;
using testing::error_of;

class DispatchTest : public testing::HandlerFixture {
protected:
    std::string new_session() {
        auto session = vault->moments().create_session(1);
        if (!session) throw std::runtime_error(session.error().text());
        return session->id;
    }
    std::string add_moment(const std::string& session_id, std::int64_t at_ms) {
        const std::vector<std::uint8_t> still(10, 0);
        auto moment = vault->moments().insert(session_id, at_ms, "image/jpeg", still);
        if (!moment) throw std::runtime_error(moment.error().text());
        return moment->id;
    }
    std::vector<std::int64_t> window_times(const std::string& session_id, std::int64_t center_ms, std::uint64_t limit) {
        std::vector<std::int64_t> times;
        for (const auto& moment : data_of(call(Request::RecallWindow{session_id, center_ms, limit}))) {
            times.push_back(moment.at("captured_at_ms").get<std::int64_t>());
        }
        return times;
    }
};

TEST_F(DispatchTest, PingAndTheFixedRefusals) {
    EXPECT_EQ(data_of(call(Request::Ping{})), (JsonValue{{"pong", true}}));
    EXPECT_EQ(error_of(call(Request::FavoriteSet{"m", true})), "favorites are disabled");
    EXPECT_EQ(error_of(call(Request::RemoveModel{"pack"})), "unknown model pack `pack`");
}

TEST_F(DispatchTest, RecallWindowKeepsTheNearestInTimeOrder) {
    const auto session = new_session();
    for (const std::int64_t at : {1000, 3000, 5000, 7000}) add_moment(session, at);
    EXPECT_EQ(window_times(session, 2000, 1), (std::vector<std::int64_t>{1000}));  // a tie goes to the earlier
    EXPECT_EQ(window_times(session, 5100, 0), (std::vector<std::int64_t>{5000}));  // 0 counts as 1
    EXPECT_EQ(window_times(session, 4000, 2), (std::vector<std::int64_t>{3000, 5000}));
    EXPECT_EQ(window_times(session, 99000, 3), (std::vector<std::int64_t>{3000, 5000, 7000}));
    EXPECT_EQ(window_times(session, 0, 10000).size(), 4u);
    EXPECT_TRUE(window_times("no-such-session", 0, 5).empty());
}

TEST_F(DispatchTest, MomentLookups) {
    EXPECT_EQ(error_of(call(Request::MomentAt{5})), "no moment has been captured yet");
    const auto session = new_session();
    const auto early = add_moment(session, 10000);
    const auto late = add_moment(session, 11500);
    EXPECT_EQ(data_of(call(Request::MomentAt{10700})).at("id"), early);
    EXPECT_EQ(data_of(call(Request::MomentAt{10800})).at("id"), late);
    EXPECT_EQ(data_of(call(Request::MomentGet{late})).at("captured_at_ms"), 11500);
    EXPECT_EQ(error_of(call(Request::MomentGet{"gone"})), "moment `gone` not found");
    EXPECT_EQ(error_of(call(Request::EvidenceOcr{late})), "no OCR for moment `" + late + "`");
    EXPECT_EQ(data_of(call(Request::MomentsList{session})).size(), 2u);

    // Within two seconds the latest moment wins, not the closest.
    EXPECT_EQ(nearest_moment_id(*vault, session, 10200), late);
    EXPECT_EQ(nearest_moment_id(*vault, session, 13500), late);
    EXPECT_EQ(nearest_moment_id(*vault, session, 13501), std::nullopt);
    EXPECT_EQ(nearest_moment_id(*vault, session, 7999), std::nullopt);
}

TEST(SearchHits, RangeNeedsBothBoundsInEitherOrder) {
    std::vector<SearchHit> hits;
    for (const std::int64_t at : {6000, 1000, 3000, 999, 5000}) hits.push_back(SearchHit{.captured_at_ms = at});
    const auto times = [](const std::vector<SearchHit>& kept) {
        std::vector<std::int64_t> out;
        for (const auto& hit : kept) out.push_back(hit.captured_at_ms);
        return out;
    };
    for (const auto& [from, to] : {std::pair{5000, 1000}, std::pair{1000, 5000}}) {
        const auto range = search_range(from, to);
        ASSERT_TRUE(range);
        EXPECT_EQ(range->from_ms, 1000);
        EXPECT_EQ(range->to_ms, 5000);
    }
    EXPECT_FALSE(search_range(5000, std::nullopt));
    EXPECT_FALSE(search_range(std::nullopt, 1000));
    EXPECT_EQ(times(limit_hits(hits, 2)), (std::vector<std::int64_t>{6000, 1000}));
    EXPECT_EQ(limit_hits(hits, 9).size(), 5u);
    EXPECT_EQ(clamp_limit(0, kMaxSearchHits), 1u);
    EXPECT_EQ(clamp_limit(500, kMaxSearchHits), 100u);
}

// A start whose helper never came up leaves no session, and the status says why nothing records
// instead of reading as a pause, until a stop or the next start.
TEST_F(DispatchTest, FailedCaptureStartLeavesNoSessionAndSaysWhy) {
    const auto reply = call(Request::RecordStart{});
    EXPECT_EQ(error_of(reply), "capture startup failed [startup]: helper never became ready");
    EXPECT_EQ(data_of(call(Request::SessionsList{})), JsonValue::array());
    EXPECT_FALSE(state->capture.recording_active->load());
    EXPECT_FALSE(state->capture.capture_in_flight->load());
    const auto failed = data_of(call(Request::Status{}));
    EXPECT_EQ(failed.at("recording_state"), "failed");
    EXPECT_TRUE(failed.at("active_session_id").is_null());
    EXPECT_EQ(failed.value("last_error", ""),
              "recording could not start: capture startup failed [startup]: helper never became ready");

    (void)call(Request::RecordStop{});
    const auto stopped = data_of(call(Request::Status{}));
    EXPECT_EQ(stopped.at("recording_state"), "idle");
    EXPECT_FALSE(stopped.contains("last_error"));
}

TEST_F(DispatchTest, StartStatusStopAndTheirRepeats) {
    use_helper(test_support::kRecordingFakeHelper);
    state->capture.capture_paused->store(true);  // no stills: this test is about the session alone
    const auto started = data_of(call(Request::RecordStart{}));
    const auto id = started.at("session").at("id").get<std::string>();
    EXPECT_TRUE(state->capture.recording_active->load());

    EXPECT_EQ(data_of(call(Request::RecordStart{})), (JsonValue{{"already_recording", true}, {"session_id", id}}));
    EXPECT_EQ(data_of(call(Request::SessionsList{})).size(), 1u);
    const auto status = data_of(call(Request::Status{}));
    EXPECT_EQ(status.at("recording_state"), "waiting");
    EXPECT_EQ(status.at("active_session_id"), id);
    EXPECT_EQ(status.at("schema_version"), 21);

    state->capture.last_tick_ms->store(1234);
    EXPECT_EQ(data_of(call(Request::RecordStop{})), (JsonValue{{"session_id", id}}));
    EXPECT_EQ(state->capture.last_tick_ms->load(), 0);
    EXPECT_FALSE(state->capture.recording_active->load());
    EXPECT_EQ(data_of(call(Request::RecordStop{})), (JsonValue{{"already_stopped", true}}));
    EXPECT_FALSE(data_of(call(Request::SessionsList{}))[0].at("ended_at_ms").is_null());
}

// The status says why nothing records (the reason of the stop that ended the session, which a
// stop with nothing to end leaves as it was) and why the stills are held, each while it holds.
TEST_F(DispatchTest, TheStatusSaysWhatStoppedTheRecordingAndWhatHoldsItsStills) {
    use_helper(test_support::kRecordingFakeHelper);
    const auto status = [&] { return data_of(call(Request::Status{})); };
    EXPECT_FALSE(status().contains("stop_reason")) << "nothing has stopped yet";
    (void)data_of(call(Request::CaptureSetPaused{true, "overlay"}));
    (void)data_of(call(Request::RecordStart{}));
    EXPECT_EQ(status().value("capture_pause_reason", ""), "overlay");
    EXPECT_FALSE(status().contains("stop_reason"));

    (void)data_of(call(Request::RecordStop{"lock"}));
    EXPECT_EQ(status().value("stop_reason", ""), "lock");
    (void)data_of(call(Request::RecordStop{"sleep"}));
    EXPECT_EQ(status().value("stop_reason", ""), "lock") << "a stop with nothing to end changed the reason";

    (void)data_of(call(Request::RecordStart{}));
    EXPECT_FALSE(status().contains("stop_reason"));
    (void)data_of(call(Request::CaptureSetPaused{false, "overlay"}));
    EXPECT_FALSE(status().contains("capture_pause_reason"));
    (void)data_of(call(Request::CaptureSetPaused{true, std::nullopt}));
    EXPECT_EQ(status().value("capture_pause_reason", "none"), "");

    (void)data_of(call(Request::RecordStop{std::string(100'000, 'r')}));
    EXPECT_EQ(status().value("stop_reason", "").size(), 256u) << "a client's reason is kept short";
}

// A record_start or record_stop holds the recording lock across vault work; status answers
// meanwhile with what the last change published.
TEST_F(DispatchTest, StatusDoesNotWaitForTheRecordingLock) {
    // The status reply, asked for while the test holds the recording lock; nothing when it waits.
    const auto status_while_locked = [&]() -> std::optional<JsonValue> {
        auto held = run(state->capture.recording.mutex.lock());
        auto status = start(dispatch(state, Request::Status{}));
        const bool answered = status.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        held.unlock();
        if (!answered) return std::nullopt;
        return data_of(status.get());
    };
    use_helper(test_support::kRecordingFakeHelper);
    state->capture.capture_paused->store(true);
    const auto id = data_of(call(Request::RecordStart{})).at("session").at("id").get<std::string>();
    const auto recording = status_while_locked();
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->at("recording_state"), "waiting");
    EXPECT_EQ(recording->at("active_session_id"), id);

    (void)data_of(call(Request::RecordStop{}));
    const auto idle = status_while_locked();
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->at("recording_state"), "idle");
    EXPECT_TRUE(idle->at("active_session_id").is_null());
}

TEST_F(DispatchTest, StopThatTheHelperRefusesStillEndsTheSession) {
    use_helper(R"(echo '{"event":"ready","display_id":1,"width":8,"height":8}'; read -r list; read -r stop; exit 3)");
    state->capture.capture_paused->store(true);
    (void)data_of(call(Request::RecordStart{}));
    EXPECT_EQ(error_of(call(Request::RecordStop{})),
              "session closed, but capture helper did not stop cleanly: capture shim I/O failed: capture shim exited "
              "with exit status: 3");
    EXPECT_FALSE(data_of(call(Request::SessionsList{}))[0].at("ended_at_ms").is_null());
    EXPECT_EQ(data_of(call(Request::Status{})).at("recording_state"), "idle");
}

// A stop that arrives while the helper is starting takes the session; the start then fails
// without undoing what the stop did, and the next start works.
TEST_F(DispatchTest, StopDuringStartUpWinsAndTheNextStartWorks) {
    use_helper(R"(read -r list; touch "$dir/started"; read -r stop; echo '{"event":"stopped"}')");
    auto first = start(dispatch(state, Request::RecordStart{}));
    ASSERT_TRUE(test_support::eventually([&] { return std::filesystem::exists(dir.path() / "started"); }));
    EXPECT_EQ(data_of(call(Request::RecordStop{})).count("session_id"), 1u);
    EXPECT_EQ(error_of(first.get()), "capture helper returned Stopped before it was ready");
    EXPECT_FALSE(state->capture.recording_active->load());
    EXPECT_EQ(data_of(call(Request::Status{})).at("recording_state"), "idle");

    use_helper(test_support::kRecordingFakeHelper);
    state->capture.capture_paused->store(true);
    EXPECT_EQ(data_of(call(Request::RecordStart{})).count("session"), 1u);
    EXPECT_EQ(data_of(call(Request::RecordStop{})).count("session_id"), 1u);
}

TEST_F(DispatchTest, PauseAndShutdownRequests) {
    EXPECT_EQ(data_of(call(Request::CaptureSetPaused{true, std::nullopt})), (JsonValue{{"capture_paused", true}}));
    EXPECT_TRUE(state->capture.capture_paused->load());
    EXPECT_EQ(data_of(call(Request::Status{})).at("recording_state"), "idle");
    (void)call(Request::CaptureSetPaused{false, "resume"});
    EXPECT_FALSE(state->capture.capture_paused->load());

    EXPECT_FALSE(state->shutdown.value());
    EXPECT_EQ(data_of(call(Request::Shutdown{})),
              (JsonValue{{"pid", static_cast<std::int64_t>(::getpid())}, {"stopping", true}}));
    EXPECT_TRUE(state->shutdown.value());
}

// A clearing forgets why the slots of its range have no summary (an assistant's error can quote
// what it was sent), and only those.
TEST_F(DispatchTest, AClearingForgetsWhyTheSlotsOfItsRangeHaveNoSummary) {
    const std::int64_t recent = common::now_ms() - 60'000;
    const std::int64_t earlier = recent - 2 * 3'600'000;
    for (const std::int64_t slot : {recent, earlier}) {
        state->summaries.unsummarised->record(slot, {.assistant_ready = true, .error = "quoted screen text"});
    }
    EXPECT_EQ(data_of(call(Request::ClearHistory{protocol::HistoryScope::LastHour})).at("scope"), "last_hour");

    store::DaySummary day{.slots = {{.slot_start_ms = earlier}, {.slot_start_ms = recent}}};
    state->summaries.unsummarised->annotate(day);
    EXPECT_EQ(day.slots[0].assistant_error, "quoted screen text");
    EXPECT_EQ(day.slots[1].not_summarised_reason, std::nullopt);
}

}  // namespace
}  // namespace vantorel::daemon
