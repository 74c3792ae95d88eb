#include <gtest/gtest.h>

#include "vantorel/daemon/wire/wire_records.hpp"
#include "vantorel/protocol/json_text.hpp"

namespace vantorel::daemon {
namespace {

using protocol::to_compact_json;

TEST(SummaryWire, DaySlotWithoutSummaryCarriesOnlyItsFacts) {
    store::DaySummary day{.day = "2026-05-04", .day_start_ms = 0, .day_end_ms = 86'400'000};
    day.slots.push_back({.slot_start_ms = 0, .slot_end_ms = 600'000, .anchor_moment_id = "m1"});
    const protocol::JsonValue slot = protocol::JsonValue(day)["slots"][0];
    std::vector<std::string> keys;
    for (const auto& [key, value] : slot.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"anchor_moment_id", "facts", "slot_end_ms", "slot_start_ms", "state"}));
    EXPECT_EQ(slot["state"], "degraded");
    EXPECT_TRUE(to_compact_json(protocol::JsonValue(day))
                    .starts_with(R"({"day":"2026-05-04","day_end_ms":86400000,"day_start_ms":0,)"));
}

TEST(SummaryWire, PresentEmptyListsAreWrittenAbsentOnesLeftOut) {
    store::DaySlot with_empty{.decisions = std::vector<std::string>{}};
    store::DaySummary day{.slots = {with_empty, store::DaySlot{}}};
    const protocol::JsonValue wire = protocol::JsonValue(day);
    EXPECT_EQ(wire["slots"][0]["decisions"], protocol::JsonValue::array());
    EXPECT_FALSE(wire["slots"][1].contains("decisions"));
}

TEST(SummaryWire, ExportWithoutStoredSummaryWritesNulls) {
    const protocol::JsonValue wire =
        protocol::JsonValue(store::SlotSummaryExport{.state = store::SlotSummaryState::NoData});
    for (const char* key : {"schema_version", "summary", "generation", "producer", "produced_at_ms", "latency_ms"}) {
        ASSERT_TRUE(wire.contains(key)) << key;
        EXPECT_TRUE(wire[key].is_null()) << key;
    }
    EXPECT_EQ(wire.size(), 10U);
    EXPECT_EQ(wire["state"], "no_data");
}

TEST(SummaryWire, HistoryCursorOnlyWithMore) {
    EXPECT_FALSE(protocol::JsonValue(store::SummaryHistoryPage{}).contains("next_before_ms"));
    EXPECT_EQ(protocol::JsonValue(store::SummaryHistoryPage{.next_before_ms = 5, .has_more = true})["next_before_ms"],
              5);
}

TEST(SummaryWire, ConfidenceIsTheExactWideningOfItsFloat) {
    store::T2CardV2 card{.title = "t", .confidence = 0.8F};
    EXPECT_EQ(to_compact_json(to_wire(card)),
              R"({"confidence":0.800000011920929,"decisions":[],"description":"","entities":[],)"
              R"("not_captured":[],"threads":[],"title":"t"})");
    card.confidence.reset();
    EXPECT_FALSE(to_wire(card).contains("confidence"));
}

}  // namespace
}  // namespace vantorel::daemon
