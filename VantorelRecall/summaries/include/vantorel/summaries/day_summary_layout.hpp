// The small texts every summary surface shows, computed from the summary records: local day
// keys and bounds, ten-minute slot starts, the playhead's slot, display order, clock labels,
// day headings, durations, fact lines, badges, slot rows and the sections of an expanded slot;
// and the plain-text forms of a slot, a day and the loaded history that the user copies.
// Every function takes the zone it works in; the views pass TimeZone::current().
// Threading: stateless pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/summaries/summary_records.hpp"
#include "vantorel/summaries/time_zone.hpp"

namespace vantorel::summaries {

struct DaySummaryHeading {
    std::string kicker;  // "TODAY" or the weekday in capitals
    std::string title;   // "Mar 5", or "No day selected"
    bool isToday = false;

    bool operator==(const DaySummaryHeading&) const = default;
};

struct DaySummaryRowText {
    std::string time;
    std::string primary;
    std::vector<std::string> detail;  // zero or one line
    bool isT2 = false;                // the row shows a model-written summary
    std::optional<std::string> badge;

    bool operator==(const DaySummaryRowText&) const = default;
};

struct DaySummaryExpandedSection {
    std::optional<std::string> heading;
    std::string body;  // never empty

    bool operator==(const DaySummaryExpandedSection&) const = default;
};

struct DayBounds {
    std::int64_t start = 0;
    std::int64_t end = 0;  // exclusive; 23 or 25 hours after start across a clock change

    bool operator==(const DayBounds&) const = default;
};

namespace DaySummaryLayout {

inline constexpr std::int64_t slotDurationMs = 600000;
inline constexpr std::string_view expandedStorageKey = "dev.vantorel.daySummaryExpanded";

[[nodiscard]] std::string localDayKey(std::int64_t ms, const TimeZone& zone);
[[nodiscard]] DayBounds dayBounds(std::int64_t ms, const TimeZone& zone);
[[nodiscard]] std::int64_t slotStartMs(std::int64_t ms, const TimeZone& zone);
[[nodiscard]] std::optional<std::int64_t> highlightedSlotStartMs(std::int64_t playheadMs,
                                                                 const std::vector<DaySlotSummary>& slots,
                                                                 const TimeZone& zone);
// Newest first; slots with equal starts keep their given order.
[[nodiscard]] std::vector<DaySlotSummary> displayOrder(std::vector<DaySlotSummary> slots);
[[nodiscard]] std::string timeLabel(std::int64_t slotStartMs, const TimeZone& zone);
[[nodiscard]] DaySummaryHeading dateHeading(std::int64_t dayStartMs, std::int64_t nowMs, const TimeZone& zone);
[[nodiscard]] std::string formatDuration(std::int64_t ms);
[[nodiscard]] std::string factLine(const std::vector<DayAppFact>& apps);
[[nodiscard]] std::string shortDescription(const DaySlotSummary& slot);
[[nodiscard]] std::optional<std::string> fallbackBadge(SlotSummaryState state);
// Why a slot has no summary, as a sentence ("No assistant is configured."), when the daemon said.
[[nodiscard]] std::optional<std::string> notSummarisedSentence(const DaySlotSummary& slot);
[[nodiscard]] DaySummaryRowText rowText(const DaySlotSummary& slot, const TimeZone& zone);
[[nodiscard]] std::vector<DaySummaryExpandedSection> expandedSections(const DaySlotSummary& slot);

}  // namespace DaySummaryLayout

namespace DaySummaryClipboard {

[[nodiscard]] std::string slotText(const DaySlotSummary& slot, const TimeZone& zone);
[[nodiscard]] std::string dayText(const DaySummary& day, const TimeZone& zone);
[[nodiscard]] std::string historyText(const std::vector<DaySummary>& days, const TimeZone& zone);

}  // namespace DaySummaryClipboard

}  // namespace vantorel::summaries
