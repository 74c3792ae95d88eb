// Which slots wait for a card over a real vault whose day summaries cannot all be read: a day that
// fails is passed over, so the days before it are still searched and a walk of any length ends.
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "summaries_fixture.hpp"
#include "test_slot.hpp"
#include "vantorel/daemon/summaries/slot_backlog.hpp"
#include "vantorel/test_support/scoped_time_zone.hpp"

namespace vantorel::daemon {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kNow = kSlotStart + 6 * 3'600'000;
constexpr std::int64_t kTwoDaysBefore = kSlotStart - 2 * kDayMs;

class SlotBacklogTest : public testing::SummariesFixture {
protected:
    SlotBacklogTest() {
        auto session = vault->moments().create_session(kTwoDaysBefore);
        EXPECT_TRUE(session) << session.error().text();
        // Three moments of distinct text make a slot that waits for its card.
        for (const std::int64_t slot : {kTwoDaysBefore, kSlotStart}) {
            for (int i = 0; i < 3; ++i) {
                const std::int64_t at = slot + 1'000 + i * 5'000;
                auto moment = vault->moments().insert(session->id, at, "image/jpeg", std::vector<std::uint8_t>(16, 1));
                EXPECT_TRUE(moment) << moment.error().text();
                EXPECT_TRUE(vault->search_index().insert_text_evidence({.session_id = session->id,
                                                                        .moment_id = moment->id,
                                                                        .source = "ocr",
                                                                        .text = "draft " + std::to_string(i),
                                                                        .started_at_ms = at,
                                                                        .model_version = "test"}));
            }
        }
    }

    void exec(const char* sql) {
        auto raw = test_support::open_raw_test_database(data_dir());
        auto done = raw.exec(sql);
        ASSERT_TRUE(done) << done.error().text();
    }

    std::vector<std::int64_t> due(std::int64_t days) { return slots_awaiting_t2(*vault, 10'000, kNow, days); }

    test_support::ScopedTimeZone zone{"UTC"};
};

TEST_F(SlotBacklogTest, ADayThatCannotBeReadIsPassedOver) {
    ASSERT_EQ(due(2), (std::vector<std::int64_t>{kTwoDaysBefore, kSlotStart}));
    // The stored summaries of the day before today now fail to read; the other days' still read.
    exec(
        "DROP TABLE slot_summaries;"
        "CREATE TABLE broken_days (day TEXT);"
        "INSERT INTO broken_days VALUES ('2026-12-16');"
        "CREATE VIEW slot_summaries AS SELECT day AS local_day, 0 AS slot_start_ms, 0 AS slot_end_ms, "
        "json(day) AS state, 1 AS schema_version, NULL AS title, NULL AS bullets_json, NULL AS category, "
        "NULL AS description, NULL AS threads_json, NULL AS entities_json, NULL AS decisions_json, "
        "NULL AS not_captured_json FROM broken_days;");

    EXPECT_EQ(due(2), (std::vector<std::int64_t>{kTwoDaysBefore, kSlotStart}));
    EXPECT_EQ(due(1), (std::vector<std::int64_t>{kSlotStart}));
    EXPECT_EQ(due(std::numeric_limits<std::int64_t>::max()), (std::vector<std::int64_t>{kTwoDaysBefore, kSlotStart}));
}

TEST_F(SlotBacklogTest, AWalkOfAnyLengthEndsUnderALastingVaultError) {
    exec("ALTER TABLE moments RENAME TO moments_away;");
    EXPECT_EQ(due(std::numeric_limits<std::int64_t>::max()), std::vector<std::int64_t>{});
}

}  // namespace
}  // namespace vantorel::daemon
