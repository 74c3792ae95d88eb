#include "vantorel/summaries/day_summary_layout.hpp"

#include <gtest/gtest.h>

#include "support.hpp"
#include "vantorel/recall_client/record_json.hpp"

namespace vantorel::summaries {
namespace {

using testing::slotAt;
using testing::utcMs;
using testing::zone;
namespace L = DaySummaryLayout;

TEST(DaySummaryLayoutTest, DayKeysAndBoundsFollowTheZoneAcrossClockChanges) {
    const struct {
        std::string_view zone;
        std::int64_t at;
        std::string_view key;
        std::int64_t start;
        std::int64_t end;
    } cases[] = {
        // Spring forward: a 23-hour day.
        {"America/New_York", utcMs(2026, 3, 8, 12, 0), "2026-03-08", utcMs(2026, 3, 8, 5, 0), utcMs(2026, 3, 9, 4, 0)},
        // Fall back: a 25-hour day.
        {"America/New_York", utcMs(2026, 11, 1, 12, 0), "2026-11-01", utcMs(2026, 11, 1, 4, 0),
         utcMs(2026, 11, 2, 5, 0)},
        // A few minutes after local midnight names the new day, in a half-hour zone.
        {"Asia/Kolkata", utcMs(2026, 3, 4, 18, 35), "2026-03-05", utcMs(2026, 3, 4, 18, 30), utcMs(2026, 3, 5, 18, 30)},
        {"UTC", utcMs(2026, 3, 4, 18, 35), "2026-03-04", utcMs(2026, 3, 4, 0, 0), utcMs(2026, 3, 5, 0, 0)},
        // Before 1970.
        {"UTC", utcMs(1969, 12, 31, 23, 59), "1969-12-31", utcMs(1969, 12, 31, 0, 0), utcMs(1970, 1, 1, 0, 0)},
    };
    for (const auto& c : cases) {
        const auto z = zone(c.zone);
        EXPECT_EQ(L::localDayKey(c.at, z), c.key) << c.zone;
        EXPECT_EQ(L::dayBounds(c.at, z), (DayBounds{c.start, c.end})) << c.zone << " " << c.key;
    }
}

TEST(DaySummaryLayoutTest, SlotStartsFloorToTenLocalMinutes) {
    const struct {
        std::string_view zone;
        std::int64_t at;
        std::int64_t start;
        std::string_view label;
    } cases[] = {
        {"Asia/Kolkata", utcMs(2026, 3, 5, 4, 9, 59, 999), utcMs(2026, 3, 5, 4, 0), "09:30"},
        {"Asia/Kolkata", utcMs(2026, 3, 5, 4, 10), utcMs(2026, 3, 5, 4, 10), "09:40"},
        // Right after the spring-forward gap: 03:05 EDT.
        {"America/New_York", utcMs(2026, 3, 8, 7, 5), utcMs(2026, 3, 8, 7, 0), "03:00"},
        // The repeated hour: 01:35 EDT, then 01:35 EST an hour later; each stays in its own hour.
        {"America/New_York", utcMs(2026, 11, 1, 5, 35), utcMs(2026, 11, 1, 5, 30), "01:30"},
        {"America/New_York", utcMs(2026, 11, 1, 6, 35), utcMs(2026, 11, 1, 6, 30), "01:30"},
        {"UTC", utcMs(1969, 12, 31, 23, 59, 30), utcMs(1969, 12, 31, 23, 50), "23:50"},
    };
    for (const auto& c : cases) {
        const auto z = zone(c.zone);
        const auto start = L::slotStartMs(c.at, z);
        EXPECT_EQ(start, c.start) << c.zone << " " << c.label;
        EXPECT_EQ(L::timeLabel(start, z), c.label) << c.zone;
    }
}

TEST(DaySummaryLayoutTest, ThePlayheadHighlightsTheSlotHoldingItOrStartingAtItsFloor) {
    const auto utc = zone("UTC");
    const auto nine = utcMs(2026, 3, 5, 9, 0);
    const std::vector<DaySlotSummary> slots{slotAt(nine), slotAt(nine + 600000), slotAt(nine + 1800000, 120000)};
    const struct {
        std::int64_t playhead;
        std::optional<std::int64_t> slot;
    } cases[] = {
        {nine + 5, nine},
        {nine + 600000, nine + 600000},             // the end of one slot is the start of the next
        {nine + 1800000 + 300000, nine + 1800000},  // past the end of a short slot, within its ten minutes
        {nine + 1200000, std::nullopt},             // no slot starts at 09:20
        {nine - 1, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(L::highlightedSlotStartMs(c.playhead, slots, utc), c.slot) << c.playhead - nine;
    }
    EXPECT_EQ(L::highlightedSlotStartMs(nine, {}, utc), std::nullopt);
}

TEST(DaySummaryLayoutTest, DisplayOrderIsNewestFirstAndStable) {
    auto first = slotAt(100, 1, SlotSummaryState::Done);
    auto twin = slotAt(100, 1, SlotSummaryState::Failed);
    const auto ordered = L::displayOrder({slotAt(50), first, slotAt(200), twin});
    std::vector<std::pair<std::int64_t, SlotSummaryState>> seen;
    for (const auto& slot : ordered) {
        seen.emplace_back(slot.slot_start_ms, slot.state);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::int64_t, SlotSummaryState>>{{200, SlotSummaryState::Degraded},
                                                                            {100, SlotSummaryState::Done},
                                                                            {100, SlotSummaryState::Failed},
                                                                            {50, SlotSummaryState::Degraded}}));
}

TEST(DaySummaryLayoutTest, Headings) {
    const auto kolkata = zone("Asia/Kolkata");
    const auto day = L::dayBounds(utcMs(2026, 3, 5, 6, 0), kolkata).start;  // Thursday
    EXPECT_EQ(L::dateHeading(day, day + 3600000, kolkata), (DaySummaryHeading{"TODAY", "Mar 5", true}));
    EXPECT_EQ(L::dateHeading(day, day + 86400000, kolkata), (DaySummaryHeading{"THU", "Mar 5", false}));
    EXPECT_EQ(L::dateHeading(0, day, kolkata), (DaySummaryHeading{"TODAY", "No day selected", true}));
    // Another year's day carries its year; the year is the local one on both sides of New Year.
    const auto newYearsEve = L::dayBounds(utcMs(2025, 12, 31, 6, 0), kolkata).start;  // Wednesday
    EXPECT_EQ(L::dateHeading(newYearsEve, day, kolkata), (DaySummaryHeading{"WED", "Dec 31, 2025", false}));
    EXPECT_EQ(L::dateHeading(newYearsEve, utcMs(2025, 12, 31, 20, 0), kolkata),
              (DaySummaryHeading{"WED", "Dec 31, 2025", false}))
        << "already the first of January in Kolkata";
}

TEST(DaySummaryLayoutTest, DurationsAndFactLines) {
    const struct {
        std::int64_t ms;
        std::string_view text;
    } durations[] = {{29999, "<1m"},         {30000, "1m"},       {59 * 60000, "59m"}, {59 * 60000 + 30000, "1h"},
                     {90 * 60000, "1h 30m"}, {120 * 60000, "2h"}, {-60000, "<1m"},     {0, "<1m"}};
    for (const auto& d : durations) {
        EXPECT_EQ(L::formatDuration(d.ms), d.text) << d.ms;
    }
    EXPECT_EQ(L::factLine({}), "Quiet \u2014 nothing on screen");
    std::vector<DayAppFact> apps;
    for (const auto* name : {"Editor", "Terminal", "Browser", "Mail", "Notes"}) {
        apps.push_back({name, std::nullopt, 25 * 60000});
    }
    EXPECT_EQ(L::factLine(apps), "Editor 25m \u00B7 Terminal 25m \u00B7 Browser 25m");
}

// The state as the daemon's text names it, matched exactly: any other text reads as a slot
// not summarised.
TEST(DaySummaryLayoutTest, BadgesMatchTheStateTextExactly) {
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"failed", "Summary failed"},   {"skipped_idle", "Idle"},   {"paused", "Capture paused"},
        {"asleep", "Asleep"},           {"no_data", std::nullopt},  {"Failed", "Not summarised"},
        {"degraded", "Not summarised"}, {"done", "Not summarised"}, {"", "Not summarised"},
    };
    for (const auto& [state, badge] : cases) {
        const auto slot = recall_client::decodeRecord<DaySlotSummary>(
            nlohmann::json{{"slot_start_ms", 0}, {"slot_end_ms", 1}, {"state", state}});
        ASSERT_TRUE(slot) << state;
        EXPECT_EQ(L::fallbackBadge(slot->state), badge) << state;
    }
}

TEST(DaySummaryLayoutTest, AnUnsummarisedRowSaysWhyWhenTheDaemonSaid) {
    struct Case {
        SlotSummaryState state;
        std::optional<std::string> reason;
        std::optional<std::string> error;
        std::optional<std::string> badge;
    };
    const Case cases[] = {
        {SlotSummaryState::Degraded, "no_assistant", std::nullopt, "Not summarised. No assistant is configured."},
        {SlotSummaryState::Degraded, "assistant_failed", "could not reach\n 127.0.0.1:9",
         "Not summarised. The assistant failed: could not reach 127.0.0.1:9."},
        {SlotSummaryState::Degraded, "assistant_failed", "endpoint returned 503.",
         "Not summarised. The assistant failed: endpoint returned 503."},
        {SlotSummaryState::Degraded, "assistant_failed", "  ", "Not summarised. The assistant failed."},
        {SlotSummaryState::Degraded, "a_later_reason", std::nullopt, "Not summarised"},
        {SlotSummaryState::SkippedIdle, "no_assistant", std::nullopt, "Idle"},
    };
    for (const auto& c : cases) {
        auto slot = slotAt(utcMs(2026, 3, 5, 9, 30), 600000, c.state);
        slot.not_summarised_reason = c.reason;
        slot.assistant_error = c.error;
        EXPECT_EQ(L::rowText(slot, zone("UTC")).badge, c.badge) << c.reason.value_or("") << c.error.value_or("");
    }
}

TEST(DaySummaryLayoutTest, RowsShowTheTitleOrTheFacts) {
    const auto utc = zone("UTC");
    auto titled = slotAt(utcMs(2026, 3, 5, 9, 30), 600000, SlotSummaryState::Failed);
    titled.title = "  Release checklist \n";
    titled.description = std::string(1000, 'x');
    const auto row = L::rowText(titled, utc);
    EXPECT_EQ(row.time, "09:30");
    EXPECT_EQ(row.primary, "Release checklist");
    ASSERT_EQ(row.detail.size(), 1U);
    EXPECT_EQ(row.detail[0].size(), 400U);
    EXPECT_TRUE(row.isT2);
    EXPECT_EQ(row.badge, std::nullopt);

    auto blankTitle = titled;
    blankTitle.title = "   ";
    blankTitle.facts.apps = {{"Editor", std::nullopt, 600000}};
    EXPECT_EQ(L::rowText(blankTitle, utc),
              (DaySummaryRowText{"09:30", "Editor 10m", {}, false, std::optional<std::string>("Summary failed")}));

    // A blank description falls back to the bullets, joined and normalised.
    auto bulleted = titled;
    bulleted.description = " \n ";
    bulleted.bullets = std::vector<std::string>{"Ran  the\tbuild", " fixed it "};
    EXPECT_EQ(L::shortDescription(bulleted), "Ran the build fixed it");
    // Cutting counts user-perceived characters, never splitting one.
    auto accents = titled;
    accents.description = std::string(399, 'a') + "e\u0301\u0301" + "zz";
    EXPECT_EQ(L::shortDescription(accents), std::string(399, 'a') + "e\u0301\u0301");
}

TEST(DaySummaryLayoutTest, ExpandedSectionsComeFromThreadsOrBullets) {
    auto slot = slotAt(0);
    slot.bullets = std::vector<std::string>{"b1", "  ", "b2"};
    slot.decisions = std::vector<std::string>{"ignored without threads"};
    EXPECT_EQ(L::expandedSections(slot),
              (std::vector<DaySummaryExpandedSection>{{std::nullopt, "b1"}, {std::nullopt, "b2"}}));

    slot.threads =
        std::vector<SummaryThread>{{"Build", "Ran the\nbuild.", {}}, {" ", "Answered.", {}}, {"Empty", "  ", {}}};
    slot.decisions = std::vector<std::string>{"Ship  Friday", "", "Keep icon"};
    slot.not_captured = std::vector<std::string>{" "};
    EXPECT_EQ(L::expandedSections(slot), (std::vector<DaySummaryExpandedSection>{
                                             {"Build", "Ran the build."},
                                             {std::nullopt, "Answered."},
                                             {"Decisions", "Ship Friday\nKeep icon"},
                                         }));
    slot.threads = std::vector<SummaryThread>{{"Only", "", {}}};
    EXPECT_EQ(L::expandedSections(slot),
              (std::vector<DaySummaryExpandedSection>{{"Decisions", "Ship Friday\nKeep icon"}}));
}

TEST(DaySummaryClipboardTest, SlotDayAndHistoryTexts) {
    const auto utc = zone("UTC");
    auto slot = slotAt(utcMs(2026, 3, 5, 9, 30));
    slot.title = "Reviewing the release checklist";
    slot.threads = std::vector<SummaryThread>{{"Build", "Ran the build and fixed two warnings.", {}},
                                              {"", "Answered review comments.", {}}};
    slot.decisions = std::vector<std::string>{"Ship on Friday", "Keep the old icon"};
    EXPECT_EQ(DaySummaryClipboard::slotText(slot, utc),
              "09:30 Reviewing the release checklist\n"
              "  Build: Ran the build and fixed two warnings.\n"
              "  - Answered review comments.\n"
              "  Decisions: Ship on Friday\n"
              "Keep the old icon");

    auto described = slotAt(utcMs(2026, 3, 5, 9, 40));
    described.title = "Mail";
    described.description = "Answered two mails.";
    auto idle = slotAt(utcMs(2026, 3, 5, 9, 50), 600000, SlotSummaryState::SkippedIdle);
    auto quiet = slotAt(utcMs(2026, 3, 5, 10, 0), 600000, SlotSummaryState::NoData);
    const DaySummary day{"2026-03-05", utcMs(2026, 3, 5, 0, 0), utcMs(2026, 3, 6, 0, 0), {quiet, idle, described}};
    EXPECT_EQ(DaySummaryClipboard::dayText(day, utc),
              "## 2026-03-05\n"
              "09:40 Mail\n  - Answered two mails.\n"
              "09:50 Quiet \u2014 nothing on screen\n  (Idle)\n"
              "10:00 Quiet \u2014 nothing on screen");

    const DaySummary earlier{"2026-03-04", utcMs(2026, 3, 4, 0, 0), utcMs(2026, 3, 5, 0, 0), {}};
    EXPECT_EQ(DaySummaryClipboard::historyText({day, earlier}, utc),
              "## 2026-03-04\n\n" + DaySummaryClipboard::dayText(day, utc));
    EXPECT_EQ(DaySummaryClipboard::historyText({}, utc), "");
}

}  // namespace
}  // namespace vantorel::summaries
