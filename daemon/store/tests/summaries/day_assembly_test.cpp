#include <gtest/gtest.h>

#include "vantorel/store/summaries/summaries.hpp"

namespace vantorel::store {
namespace {

SlotCard card_at(std::int64_t start, SlotState state, std::uint64_t moments, std::vector<std::string> ids = {"m1"}) {
    SlotCard card{.slot_start_ms = start, .slot_end_ms = start + 600'000, .state = state};
    card.facts.moment_count = moments;
    card.facts.idle_ratio = 0.25F;
    card.evidence.moment_ids = std::move(ids);
    return card;
}

StoredSlotOverlay overlay(std::optional<std::string> title, std::optional<SlotSummaryState> state,
                          std::optional<std::int64_t> end = std::nullopt) {
    return StoredSlotOverlay{.slot_end_ms = end,
                             .title = std::move(title),
                             .bullets = std::vector<std::string>{"b"},
                             .decisions = std::vector<std::string>{},
                             .state = state};
}

TEST(DayAssembly, EachCardAndOverlayPairingGivesItsSlot) {
    const std::vector<SlotCard> cards = {
        card_at(0, SlotState::Ready, 3),                // with a titled summary
        card_at(600'000, SlotState::Ready, 3),          // summary without usable title
        card_at(1'200'000, SlotState::SkippedIdle, 1),  // no summary
        card_at(1'800'000, SlotState::NoData, 0, {}),   // nothing: left out
        card_at(2'400'000, SlotState::Ready, 2),        // failed summary
    };
    const std::map<std::int64_t, StoredSlotOverlay> overlays = {
        {0, overlay("  Planning  ", SlotSummaryState::Paused)},
        {600'000, overlay(" \n ", SlotSummaryState::Done)},
        {2'400'000, overlay("Broke", SlotSummaryState::Failed)},
        {3'000'000, overlay("Moments gone", SlotSummaryState::Done)},           // no card, own end missing
        {3'600'000, overlay("Stored end", std::nullopt, 3'600'000 + 600'000)},  // no card
        {4'200'000, overlay("   ", SlotSummaryState::Done)},                    // no card, blank title: left out
    };
    const DaySummary day = assemble_day_summary("2026-05-04", 0, 86'400'000, cards, overlays);
    ASSERT_EQ(day.slots.size(), 6U);
    struct Expected {
        std::int64_t start;
        SlotSummaryState state;
        std::optional<std::string> title;
        std::int64_t end;
        bool has_facts;
    };
    const Expected expected[] = {
        {0, SlotSummaryState::Done, "Planning", 600'000, true},
        {600'000, SlotSummaryState::Degraded, std::nullopt, 1'200'000, true},
        {1'200'000, SlotSummaryState::SkippedIdle, std::nullopt, 1'800'000, true},
        {2'400'000, SlotSummaryState::Failed, "Broke", 3'000'000, true},
        {3'000'000, SlotSummaryState::Done, "Moments gone", 3'000'000 + 1'800'000, false},
        {3'600'000, SlotSummaryState::Done, "Stored end", 4'200'000, false},
    };
    for (std::size_t i = 0; i < day.slots.size(); ++i) {
        const DaySlot& slot = day.slots[i];
        EXPECT_EQ(slot.slot_start_ms, expected[i].start) << i;
        EXPECT_EQ(slot.state, expected[i].state) << i;
        EXPECT_EQ(slot.title, expected[i].title) << i;
        EXPECT_EQ(slot.slot_end_ms, expected[i].end) << i;
        EXPECT_EQ(slot.anchor_moment_id.has_value(), expected[i].has_facts) << i;
        EXPECT_EQ(slot.facts.idle_ratio, expected[i].has_facts ? 0.25F : 1.0F) << i;
    }
    // A summary without usable title still lends its other fields; a slot without one has none.
    EXPECT_EQ(day.slots[1].bullets, std::vector<std::string>{"b"});
    EXPECT_EQ(day.slots[1].decisions, std::vector<std::string>{});
    EXPECT_FALSE(day.slots[2].bullets);
    EXPECT_EQ(day.day, "2026-05-04");
}

TEST(DayAssembly, StartsOfBothSlotLengthsMergeInOrder) {
    const std::vector<SlotCard> cards = {card_at(600'000, SlotState::Ready, 3),
                                         card_at(2'400'000, SlotState::Ready, 3)};
    const std::map<std::int64_t, StoredSlotOverlay> overlays = {{0, overlay("half hour", std::nullopt, 1'800'000)},
                                                                {1'800'000, overlay("ten", std::nullopt)}};
    const DaySummary day = assemble_day_summary("d", 0, 1, cards, overlays);
    std::vector<std::int64_t> starts;
    for (const DaySlot& slot : day.slots) starts.push_back(slot.slot_start_ms);
    EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 600'000, 1'800'000, 2'400'000}));
    EXPECT_TRUE(assemble_day_summary("d", 5, 6, {}, {}).slots.empty());
}

TEST(DayAssembly, SlotsAreSplitIntoAtMostFourConsecutiveRuns) {
    const std::pair<std::size_t, std::vector<std::size_t>> cases[] = {
        {0, {}}, {1, {1}}, {5, {2, 2, 1}}, {7, {2, 2, 2, 1}}, {144, {36, 36, 36, 36}}, {4, {1, 1, 1, 1}}};
    for (const auto& [count, runs] : cases) EXPECT_EQ(day_card_run_lengths(count), runs) << count;
}

}  // namespace
}  // namespace vantorel::store
