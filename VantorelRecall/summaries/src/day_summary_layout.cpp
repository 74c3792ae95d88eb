#include "vantorel/summaries/day_summary_layout.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>

#include "vantorel/common/utf8.hpp"

namespace vantorel::summaries {
namespace {

constexpr std::array<std::string_view, 7> kWeekdays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kMiddleDot = " \u00B7 ";
constexpr std::size_t kShortDescriptionCharacters = 400;
constexpr std::size_t kAssistantErrorCharacters = 240;

// Every run of Unicode white space (line breaks included) becomes one space; the ends go.
std::string normalizedParagraph(std::string_view text) {
    std::string result;
    bool pendingSpace = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto step = common::next_utf8_step(text, at);
        if (step.valid && u_isUWhiteSpace(static_cast<UChar32>(step.scalar))) {
            pendingSpace = !result.empty();
        } else {
            if (pendingSpace) {
                result += ' ';
                pendingSpace = false;
            }
            result.append(text.substr(at, step.length));
        }
        at += step.length;
    }
    return result;
}

// The text as one paragraph, cut to at most `max_graphemes` of what shows.
std::string shortParagraph(std::string_view text, std::size_t max_graphemes) {
    return std::string(common::truncate_graphemes(normalizedParagraph(text), max_graphemes));
}

bool holdsText(const std::optional<std::string>& text) {
    return text && !common::trim_white_space(*text).empty();
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string result;
    for (const auto& part : parts) {
        if (&part != &parts.front()) {
            result += separator;
        }
        result += part;
    }
    return result;
}

std::vector<std::string> normalizedLines(const std::optional<std::vector<std::string>>& lines) {
    std::vector<std::string> kept;
    for (const auto& line : lines.value_or(std::vector<std::string>{})) {
        if (auto normalized = normalizedParagraph(line); !normalized.empty()) {
            kept.push_back(std::move(normalized));
        }
    }
    return kept;
}

void appendLinesSection(std::vector<DaySummaryExpandedSection>& sections, std::string_view heading,
                        const std::optional<std::vector<std::string>>& lines) {
    if (const auto kept = normalizedLines(lines); !kept.empty()) {
        sections.push_back({std::string(heading), joined(kept, "\n")});
    }
}

enum class Order { newestFirst, oldestFirst };

template <class Record, class Key>
std::vector<Record> stableSorted(std::vector<Record> records, Key key, Order order) {
    std::stable_sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
        return order == Order::newestFirst ? key(a) > key(b) : key(a) < key(b);
    });
    return records;
}

}  // namespace

namespace DaySummaryLayout {

std::string localDayKey(std::int64_t ms, const TimeZone& zone) {
    const auto local = zone.fieldsAt(ms);
    return fmt::format("{:04d}-{:02d}-{:02d}", local.year, local.month, local.day);
}

DayBounds dayBounds(std::int64_t ms, const TimeZone& zone) {
    const std::int64_t start = zone.startOfDay(ms);
    return {start, zone.addingDays(start, 1).value_or(start + 86'400'000)};
}

std::int64_t slotStartMs(std::int64_t ms, const TimeZone& zone) {
    // Stepping back from the instant itself, rather than resolving the floored wall-clock
    // time afresh, keeps a slot of the repeated hour after clocks go back in its own
    // occurrence of that hour.
    const auto local = zone.fieldsAt(ms);
    const std::int64_t intoSlot =
        (static_cast<std::int64_t>(local.minute % 10) * 60 + local.second) * 1000 + local.millisecond;
    return ms - intoSlot;
}

std::optional<std::int64_t> highlightedSlotStartMs(std::int64_t playheadMs, const std::vector<DaySlotSummary>& slots,
                                                   const TimeZone& zone) {
    for (const auto& slot : slots) {
        if (slot.slot_start_ms <= playheadMs && playheadMs < slot.slot_end_ms) {
            return slot.slot_start_ms;
        }
    }
    const std::int64_t floor = slotStartMs(playheadMs, zone);
    const bool anyStartsThere = std::any_of(slots.begin(), slots.end(),
                                            [&](const DaySlotSummary& slot) { return slot.slot_start_ms == floor; });
    return anyStartsThere ? std::optional(floor) : std::nullopt;
}

std::vector<DaySlotSummary> displayOrder(std::vector<DaySlotSummary> slots) {
    return stableSorted(
        std::move(slots), [](const DaySlotSummary& slot) { return slot.slot_start_ms; }, Order::newestFirst);
}

std::string timeLabel(std::int64_t slotStartMs, const TimeZone& zone) {
    const auto local = zone.fieldsAt(slotStartMs);
    return fmt::format("{:02d}:{:02d}", local.hour, local.minute);
}

DaySummaryHeading dateHeading(std::int64_t dayStartMs, std::int64_t nowMs, const TimeZone& zone) {
    if (dayStartMs == 0) {
        return {"TODAY", "No day selected", true};
    }
    const bool isToday = localDayKey(dayStartMs, zone) == localDayKey(nowMs, zone);
    const auto local = zone.fieldsAt(dayStartMs);
    std::string weekday(kWeekdays.at(static_cast<std::size_t>(local.weekday - 1)));
    std::transform(weekday.begin(), weekday.end(), weekday.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
    // A day of another year says which: "Mar 5" alone would read as this year's.
    std::string title = fmt::format("{} {}", kMonths.at(static_cast<std::size_t>(local.month - 1)), local.day);
    if (local.year != zone.fieldsAt(nowMs).year) title += fmt::format(", {}", local.year);
    return {isToday ? "TODAY" : weekday, std::move(title), isToday};
}

std::string formatDuration(std::int64_t ms) {
    const auto minutes = static_cast<std::int64_t>(std::round(static_cast<double>(ms) / 60000.0));
    if (minutes < 1) {
        return "<1m";
    }
    if (minutes < 60) {
        return fmt::format("{}m", minutes);
    }
    if (minutes % 60 == 0) {
        return fmt::format("{}h", minutes / 60);
    }
    return fmt::format("{}h {}m", minutes / 60, minutes % 60);
}

std::string factLine(const std::vector<DayAppFact>& apps) {
    if (apps.empty()) {
        return "Quiet \u2014 nothing on screen";
    }
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < std::min<std::size_t>(apps.size(), 3); ++i) {
        pieces.push_back(apps[i].name + " " + formatDuration(apps[i].ms));
    }
    return joined(pieces, kMiddleDot);
}

std::string shortDescription(const DaySlotSummary& slot) {
    const std::string source = holdsText(slot.description)
                                   ? *slot.description
                                   : joined(slot.bullets.value_or(std::vector<std::string>{}), " ");
    return shortParagraph(source, kShortDescriptionCharacters);
}

std::optional<std::string> fallbackBadge(SlotSummaryState state) {
    switch (state) {
        case SlotSummaryState::Failed:
            return "Summary failed";
        case SlotSummaryState::SkippedIdle:
            return "Idle";
        case SlotSummaryState::Paused:
            return "Capture paused";
        case SlotSummaryState::Asleep:
            return "Asleep";
        case SlotSummaryState::NoData:
            return std::nullopt;
        case SlotSummaryState::Done:
        case SlotSummaryState::Degraded:
            break;
    }
    return "Not summarised";
}

std::optional<std::string> notSummarisedSentence(const DaySlotSummary& slot) {
    if (slot.not_summarised_reason == "no_assistant") return "No assistant is configured.";
    if (slot.not_summarised_reason != "assistant_failed") return std::nullopt;
    const std::string error = shortParagraph(slot.assistant_error.value_or(""), kAssistantErrorCharacters);
    if (error.empty()) return "The assistant failed.";
    const char last = error.back();
    return fmt::format("The assistant failed: {}{}", error, last == '.' || last == '!' || last == '?' ? "" : ".");
}

DaySummaryRowText rowText(const DaySlotSummary& slot, const TimeZone& zone) {
    std::string time = timeLabel(slot.slot_start_ms, zone);
    if (holdsText(slot.title)) {
        std::vector<std::string> detail;
        if (auto description = shortDescription(slot); !description.empty()) {
            detail.push_back(std::move(description));
        }
        return {std::move(time), std::string(common::trim_white_space(*slot.title)), std::move(detail), true,
                std::nullopt};
    }
    auto badge = fallbackBadge(slot.state);
    if (badge == "Not summarised") {
        if (auto reason = notSummarisedSentence(slot)) *badge += ". " + *reason;
    }
    return {std::move(time), factLine(slot.facts.apps), {}, false, std::move(badge)};
}

std::vector<DaySummaryExpandedSection> expandedSections(const DaySlotSummary& slot) {
    std::vector<DaySummaryExpandedSection> sections;
    if (slot.threads && !slot.threads->empty()) {
        for (const auto& thread : *slot.threads) {
            auto body = normalizedParagraph(thread.prose);
            if (body.empty()) {
                continue;
            }
            auto heading = normalizedParagraph(thread.name);
            sections.push_back({heading.empty() ? std::nullopt : std::optional(std::move(heading)), std::move(body)});
        }
        appendLinesSection(sections, "Decisions", slot.decisions);
        appendLinesSection(sections, "Not captured", slot.not_captured);
        return sections;
    }
    for (auto& line : normalizedLines(slot.bullets)) {
        sections.push_back({std::nullopt, std::move(line)});
    }
    return sections;
}

}  // namespace DaySummaryLayout

namespace DaySummaryClipboard {

std::string slotText(const DaySlotSummary& slot, const TimeZone& zone) {
    const auto row = DaySummaryLayout::rowText(slot, zone);
    std::vector<std::string> lines{row.time + " " + row.primary};
    const auto sections = DaySummaryLayout::expandedSections(slot);
    for (const auto& section : sections) {
        lines.push_back(section.heading ? "  " + *section.heading + ": " + section.body : "  - " + section.body);
    }
    if (sections.empty()) {
        for (const auto& detail : row.detail) {
            lines.push_back("  - " + detail);
        }
    }
    if (row.badge) {
        lines.push_back("  (" + *row.badge + ")");
    }
    return joined(lines, "\n");
}

std::string dayText(const DaySummary& day, const TimeZone& zone) {
    std::vector<std::string> lines{"## " + day.day};
    for (const auto& slot : stableSorted(
             day.slots, [](const DaySlotSummary& s) { return s.slot_start_ms; }, Order::oldestFirst)) {
        lines.push_back(slotText(slot, zone));
    }
    return joined(lines, "\n");
}

std::string historyText(const std::vector<DaySummary>& days, const TimeZone& zone) {
    std::vector<std::string> texts;
    for (const auto& day : stableSorted(
             days, [](const DaySummary& d) { return d.day_start_ms; }, Order::oldestFirst)) {
        texts.push_back(dayText(day, zone));
    }
    return joined(texts, "\n\n");
}

}  // namespace DaySummaryClipboard

}  // namespace vantorel::summaries
