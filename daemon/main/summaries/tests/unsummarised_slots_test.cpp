// Why a slot has no summary, as a clearing leaves it: the reasons of the slots the clearing reaches
// go, an assistant's error among them, and those of the slots that end before it stay; and the
// slots no attempt reached while no assistant is ready.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/daemon/summaries/unsummarised_slots.hpp"
#include "vantorel/store/summaries/summary_slots.hpp"

namespace vantorel::daemon {
namespace {

constexpr std::int64_t kClearedFrom = 1'767'225'600'000;

TEST(UnsummarisedSlotsTest, AClearingForgetsTheSlotsItReachesAndKeepsThoseThatEndBeforeIt) {
    const struct {
        const char* what;
        std::int64_t slot_start_ms;
        bool kept;
    } cases[] = {
        {"a half-hour slot that ends as the clearing begins", kClearedFrom - store::kHalfHourSlotMs, true},
        {"a slot that runs into the clearing", kClearedFrom - store::kTenMinuteSlotMs / 2, false},
        {"a slot that starts as the clearing begins", kClearedFrom, false},
        {"a slot an hour into the clearing", kClearedFrom + 3'600'000, false},
    };
    UnsummarisedSlots slots;
    store::DaySummary day;
    for (const auto& c : cases) {
        slots.record(c.slot_start_ms, {.assistant_ready = true, .error = std::string("quoted: ") + c.what});
        day.slots.push_back({.slot_start_ms = c.slot_start_ms});
    }
    slots.forget_from(kClearedFrom);
    slots.annotate(day);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& slot = day.slots[i];
        if (cases[i].kept) {
            EXPECT_EQ(slot.not_summarised_reason, "assistant_failed") << cases[i].what;
            EXPECT_EQ(slot.assistant_error, std::string("quoted: ") + cases[i].what) << cases[i].what;
        } else {
            EXPECT_EQ(slot.not_summarised_reason, std::nullopt) << cases[i].what;
            EXPECT_EQ(slot.assistant_error, std::nullopt) << cases[i].what;
        }
    }
}

TEST(UnsummarisedSlotsTest, AWaitingSlotSaysNoAssistantWhileTheSummariserFindsNone) {
    UnsummarisedSlots slots;
    slots.record(100, {.assistant_ready = true, .error = "overloaded"});
    const auto annotated = [&] {
        store::DaySummary day;
        day.slots.push_back({.slot_start_ms = 100, .state = store::SlotSummaryState::Degraded});
        day.slots.push_back({.slot_start_ms = 200, .state = store::SlotSummaryState::Degraded});
        day.slots.push_back({.slot_start_ms = 300, .state = store::SlotSummaryState::SkippedIdle});
        slots.annotate(day);
        std::vector<std::optional<std::string>> reasons;
        for (const auto& slot : day.slots) reasons.push_back(slot.not_summarised_reason);
        return reasons;
    };
    using Reasons = std::vector<std::optional<std::string>>;
    EXPECT_EQ(annotated(), (Reasons{"assistant_failed", std::nullopt, std::nullopt}));
    slots.note_assistant_ready(false);
    EXPECT_EQ(annotated(), (Reasons{"assistant_failed", "no_assistant", std::nullopt}));
    slots.note_assistant_ready(true);
    EXPECT_EQ(annotated(), (Reasons{"assistant_failed", std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace vantorel::daemon
