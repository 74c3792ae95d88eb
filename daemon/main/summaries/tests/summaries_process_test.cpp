// Day summaries, summary history, slot export, slot cards and the timeline answered by the
// real vantoreld over a vault that the test filled beforehand.
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/daemon/testing/process_fixture.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/jpeg_fixture.hpp"
#include "vantorel/test_support/timeline_seed.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::daemon {
namespace {

using nlohmann::json;

// 2026-05-04 10:00:00Z, a slot start; the daemon runs in UTC.
constexpr std::int64_t kSlot = 1'777'888'800'000;
constexpr std::int64_t kDayStart = kSlot - 10 * 3'600'000;
constexpr std::int64_t kTwoDaysBefore = kSlot - 2 * 86'400'000;

class SummariesRequestsTest : public testing::DaemonProcessTest {
protected:
    void SetUp() override {
        const auto opened = test_support::open_keyring_vault(data_dir());
        store::Vault& vault = *opened;
        auto session = vault.moments().create_session(0);
        ASSERT_TRUE(session);
        session_id_ = session->id;
        const std::vector<std::uint8_t> still(16, 0x5A);
        auto add = [&](std::int64_t at_ms, std::optional<std::string> text) {
            auto moment = vault.moments().insert(session->id, at_ms, "image/jpeg", still);
            EXPECT_TRUE(moment) << moment.error().text();
            if (text) {
                EXPECT_TRUE(vault.search_index().insert_text_evidence({.session_id = session->id,
                                                                       .moment_id = moment->id,
                                                                       .source = "ocr",
                                                                       .text = *text,
                                                                       .started_at_ms = at_ms,
                                                                       .model_version = "test"}));
            }
            return moment->id;
        };
        for (int i = 0; i < 3; ++i) add(kSlot + 1'000 + i * 5'000, "screen " + std::to_string(i));
        add(kSlot + 3'600'000, std::nullopt);
        add(kTwoDaysBefore, std::nullopt);
        ASSERT_TRUE(vault.audio_queue().insert_segment(session->id, store::AudioTrack::Microphone, kSlot,
                                                       kSlot + 20'000, "audio/mp4", still));
        ASSERT_TRUE(vault.audio_queue().insert_segment(session->id, store::AudioTrack::System, kSlot - 5'000,
                                                       kSlot + 20'000, "audio/mp4", still));
        auto card = vault.summaries().slot_card(kSlot, 10'000);
        ASSERT_TRUE(card) << card.error().text();
        ASSERT_TRUE(vault.summaries().put_t2_summary_v2(
            *card,
            store::T2CardV2{.title = "Reviewed the screens",
                            .description = "Three screens.",
                            .threads = {{.name = "Review", .prose = "Looked at each", .moment_ids = {}}},
                            .decisions = {},
                            .confidence = 0.8F},
            "t2-agent", kSlot + 700'000, 1'234));
    }

    // The reply line as the daemon wrote it.
    std::string raw_reply(const std::string& request) {
        auto client = daemon_->connect();
        client.send(request + "\n");
        client.finish_sending();
        return client.read_line().value_or("");
    }

    void start() {
        daemon_.emplace(socket_path(), data_dir(),
                        test_support::DaemonProcess::Options{.environment = {{"TZ", "UTC0"}}});
        ASSERT_TRUE(daemon_->wait_until_listening()) << daemon_->error_output();
    }

    json call(const std::string& request) {
        auto client = daemon_->connect();
        return client.call(request);
    }

    std::string session_id_;
    std::optional<test_support::DaemonProcess> daemon_;
};

TEST_F(SummariesRequestsTest, DaySummaryLaysStoredSummariesOverFacts) {
    start();
    const json day = call(R"({"type":"day_summary","day_ms":)" + std::to_string(kSlot + 5'000'000) + "}");
    ASSERT_EQ(day["ok"], true) << day;
    EXPECT_EQ(day["data"]["day"], "2026-05-04");
    EXPECT_EQ(day["data"]["day_start_ms"], kDayStart);
    ASSERT_EQ(day["data"]["slots"].size(), 2U) << day;
    const json& done = day["data"]["slots"][0];
    EXPECT_EQ(done["state"], "done");
    EXPECT_EQ(done["title"], "Reviewed the screens");
    EXPECT_EQ(done["bullets"], json::array({"Review: Looked at each"}));
    EXPECT_EQ(done["decisions"], json::array());
    EXPECT_EQ(done["facts"]["moment_count"], 3);
    EXPECT_EQ(done["facts"]["has_audio"], true);
    const json& bare = day["data"]["slots"][1];
    EXPECT_EQ(bare["state"], "skipped_idle");
    EXPECT_FALSE(bare.contains("title"));
    EXPECT_EQ(bare["slot_start_ms"], kSlot + 3'600'000);

    const std::string line = raw_reply(R"({"type":"day_summary","day_ms":)" + std::to_string(kSlot) + "}");
    EXPECT_NE(line.find(R"("data":{"day":"2026-05-04","day_end_ms":)"), std::string::npos) << line;
}

TEST_F(SummariesRequestsTest, HistoryPagesBackwardsAndExportShowsTheStoredCard) {
    start();
    const json first = call(R"({"type":"summary_history","limit":1})");
    ASSERT_EQ(first["ok"], true) << first;
    ASSERT_EQ(first["data"]["days"].size(), 1U);
    EXPECT_EQ(first["data"]["days"][0]["day"], "2026-05-04");
    EXPECT_EQ(first["data"]["has_more"], true);
    EXPECT_EQ(first["data"]["next_before_ms"], kDayStart);
    const json second = call(R"({"type":"summary_history","limit":1,"before_ms":)" + std::to_string(kDayStart) + "}");
    ASSERT_EQ(second["data"]["days"].size(), 1U) << second;
    EXPECT_EQ(second["data"]["days"][0]["day"], "2026-05-02");
    EXPECT_EQ(second["data"]["has_more"], false);
    EXPECT_FALSE(second["data"].contains("next_before_ms"));

    const std::string exported = raw_reply(R"({"type":"slot_summary_export","at_ms":)" + std::to_string(kSlot) + "}");
    EXPECT_NE(exported.find(R"("confidence":0.800000011920929)"), std::string::npos) << exported;
    const json stored = json::parse(exported);
    EXPECT_EQ(stored["data"]["schema_version"], 2);
    EXPECT_EQ(stored["data"]["generation"], 1);
    EXPECT_EQ(stored["data"]["producer"], "t2-agent");
    EXPECT_EQ(stored["data"]["latency_ms"], 1'234);
    EXPECT_EQ(stored["data"]["summary"]["description"], "Three screens.");
    EXPECT_EQ(stored["data"]["facts"]["moment_count"], 3);

    const json bare = call(R"({"type":"slot_summary_export","at_ms":)" + std::to_string(kSlot + 3'600'000) + "}");
    ASSERT_EQ(bare["ok"], true) << bare;
    EXPECT_EQ(bare["data"]["state"], "skipped_idle");
    for (const char* key : {"schema_version", "summary", "generation", "producer", "produced_at_ms", "latency_ms"}) {
        EXPECT_TRUE(bare["data"][key].is_null()) << key;
    }

    const json card = call(R"({"type":"slot_card","at_ms":)" + std::to_string(kSlot + 1) + "}");
    ASSERT_EQ(card["ok"], true) << card;
    EXPECT_EQ(card["data"]["state"], "ready");
    EXPECT_EQ(card["data"]["evidence"]["moment_ids"].size(), 3U);
    const json empty_card = call(R"({"type":"slot_card","at_ms":1})");
    EXPECT_EQ(empty_card["data"]["state"], "no_data") << empty_card;
}

TEST_F(SummariesRequestsTest, TimelineListsEveryMomentAndWhatFollowsAnInstant) {
    start();
    const json all = call(R"({"type":"timeline_list"})");
    ASSERT_EQ(all["ok"], true) << all;
    ASSERT_EQ(all["data"].size(), 5U);
    std::vector<std::int64_t> times;
    for (const json& moment : all["data"]) times.push_back(moment["captured_at_ms"].get<std::int64_t>());
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    const json& first_of_slot = all["data"][1];
    EXPECT_EQ(first_of_slot["ocr_text"], "screen 0");
    EXPECT_EQ(first_of_slot["session_id"], session_id_);
    EXPECT_EQ(first_of_slot["audio_started_at_ms"], kSlot - 5'000);  // the system track wins
    EXPECT_TRUE(all["data"][4]["ocr_text"].is_null());
    EXPECT_TRUE(all["data"][4]["transcript_text"].is_null());

    const json since = call(R"({"type":"timeline_since","since_ms":)" + std::to_string(kSlot + 6'000) + "}");
    ASSERT_EQ(since["ok"], true) << since;
    ASSERT_EQ(since["data"].size(), 3U);
    EXPECT_EQ(since["data"][0]["captured_at_ms"], kSlot + 6'000);
    EXPECT_EQ(call(R"({"type":"timeline_since","since_ms":9000000000000000})")["data"], json::array());
}

// A row that cannot be read after the first page went out: the line still ends as one failed
// reply, and the daemon answers the next listing the same way.
TEST_F(SummariesRequestsTest, ATimelineThatFailsMidwayEndsAsAFailedReply) {
    {
        test_support::TimelineSeed seed;
        {
            const auto vault = test_support::open_keyring_vault(data_dir());
            seed = test_support::timeline_seed_in(*vault, kSlot + 7'200'000, 600,
                                                  test_support::solid_jpeg(8, 8, {1, 2, 3}));
        }
        seed.text_bytes = 40;
        test_support::seed_timeline(data_dir(), test_support::keyring_vault_database_key().span(), seed);
        store::Database db = test_support::open_keyring_vault_database(data_dir());
        // A text sorts after every number, so this row comes last.
        ASSERT_TRUE(db.exec("UPDATE moments SET captured_at_ms = 'late' WHERE id = 'seed-000000600';"));
    }
    start();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const json listed = call(R"({"type":"timeline_list","without_text":true})");
        EXPECT_EQ(listed["ok"], false);
        EXPECT_TRUE(listed["error"].get<std::string>().starts_with("sqlite: ")) << listed["error"];
        EXPECT_GE(listed["data"].size(), 512U);
    }
    EXPECT_EQ(call(R"({"type":"timeline_since","since_ms":)" + std::to_string(kSlot + 3'600'000) + "}")["ok"], false);
    EXPECT_EQ(call(R"({"type":"ping"})")["ok"], true);
}

// The earliest and the latest times a request can carry are answered as any other: a day that
// would begin before the earliest instant begins at it, and a backfill of more days than there
// are covers them all, where both overflowed (and the test build's daemon ended on them).
TEST_F(SummariesRequestsTest, TheEarliestAndLatestTimesAreAnsweredWithDaysInOrder) {
    test_support::DaemonProcess daemon(socket_path(), data_dir());
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    auto client = daemon.connect();
    for (const std::int64_t at : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        const auto day = client.call(json{{"type", "day_summary"}, {"day_ms", at}}.dump());
        ASSERT_EQ(day["ok"], true) << day << daemon.error_output();
        EXPECT_LE(day["data"]["day_start_ms"].get<std::int64_t>(), at) << day;
        EXPECT_GE(day["data"]["day_end_ms"].get<std::int64_t>(), at) << day;
    }
    const auto backfill =
        client.call(json{{"type", "slot_backfill"}, {"days", std::numeric_limits<std::int64_t>::max()}}.dump());
    ASSERT_EQ(backfill["ok"], true) << backfill << daemon.error_output();
    EXPECT_EQ(client.call(R"({"type":"ping"})")["ok"], true);
}

}  // namespace
}  // namespace vantorel::daemon
