#include "vantorel/daemon/assistant/ask_context.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "vantorel/contract/error_code.hpp"
#include "vantorel/common/local_time.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::daemon::ask {

namespace {

constexpr std::string_view kMomentLink = "vantorel://moment/";
constexpr std::size_t kAnswerMemories = 6;
constexpr std::size_t kAnswerSpans = 8;

std::string application_of(const store::ActivitySpan& span) {
    if (span.application_name && !span.application_name->empty()) return *span.application_name;
    return "Unknown app";
}

std::optional<std::string_view> detail_of(const store::ActivitySpan& span) {
    if (span.url) return *span.url;
    if (span.document) return *span.document;
    if (span.window_title) return *span.window_title;
    return std::nullopt;
}

std::string excerpt_of(std::string_view text) {
    return truncate_chars(common::trim_white_space(text), kExcerptChars);
}

std::string clock_range(std::int64_t start_ms, std::int64_t end_ms) {
    return format_clock_ms(start_ms) + "\u2013" + format_clock_ms(end_ms);
}

std::string memory_line(const store::Memory& memory) {
    std::string line = "- [" + clock_range(memory.start_ms, memory.end_ms) + "] " + memory.summary;
    if (memory.moment_id) line.append(" ").append(kMomentLink).append(*memory.moment_id);
    return line + "\n";
}

std::string activity_line(const store::ActivitySpan& span) {
    std::string line = "- [" + clock_range(span.start_ms, span.end_ms) + "] " + application_of(span) + " " +
                       format_span_duration(span.duration_ms);
    if (const auto detail = detail_of(span); detail && !detail->empty()) line.append(" ").append(*detail);
    if (!span.moment_ids.empty() && !span.moment_ids.front().empty()) {
        line.append(" ").append(kMomentLink).append(span.moment_ids.front());
    }
    return line + "\n";
}

std::string evidence_line(const protocol::SearchHit& hit) {
    return fmt::format("- {}{} at {} ({}): {}\n", kMomentLink, hit.moment_id, format_clock_ms(hit.captured_at_ms),
                       hit.source, excerpt_of(hit.text));
}

// Each section's lines go in until the cap is reached; nothing is written after that.
template <class Item, class Line>
bool push_section(std::string& context, std::string_view head, std::string_view none, std::span<const Item> items,
                  Line line) {
    if (items.empty()) return push_capped(context, none);
    if (!push_capped(context, head)) return false;
    for (const auto& item : items) {
        if (!push_capped(context, line(item))) return false;
    }
    return true;
}

std::string label_of_hit(const protocol::SearchHit& hit, std::span<const store::ActivitySpan> activity) {
    for (const auto& span : activity) {
        if (std::ranges::find(span.moment_ids, hit.moment_id) != span.moment_ids.end()) return application_of(span);
    }
    return hit.source.empty() ? "Moment" : hit.source;
}

}  // namespace

std::string build_ask_context(std::string_view question, std::int64_t lo, std::int64_t hi,
                              std::span<const store::Memory> memories, std::span<const store::ActivitySpan> activity,
                              std::span<const protocol::SearchHit> hits) {
    std::string context = fmt::format("Question: {}\n\nTime range (local): {} \u2013 {}\n",
                                      common::trim_white_space(question), format_local_ms(lo), format_local_ms(hi));
    const bool memories_fit =
        push_section(context, "\nMemories:\n", "\nMemories: none yet for this range.\n", memories, memory_line);
    if (!memories_fit) return context;
    const bool activity_fit =
        push_section(context, "\nActivity:\n", "\nActivity: none recorded in this range.\n", activity, activity_line);
    if (!activity_fit) return context;
    (void)push_section(context, "\nEvidence:\n", "\nEvidence: no search hits in this range.\n",
                       hits.first(std::min(hits.size(), kEvidenceHits)), evidence_line);
    return context;
}

std::vector<protocol::AskCitation> citations_from_evidence(std::span<const store::Memory> memories,
                                                           std::span<const store::ActivitySpan> activity,
                                                           std::span<const protocol::SearchHit> hits) {
    std::vector<protocol::AskCitation> citations;
    for (const auto& memory : memories) {
        if (citations.size() == kCitations) return citations;
        if (!memory.moment_id) continue;
        citations.push_back(
            {*memory.moment_id, memory.start_ms, memory.application_name.value_or("Memory"), memory.summary});
    }
    for (const auto& hit : hits.first(std::min(hits.size(), kEvidenceHits))) {
        if (citations.size() == kCitations) return citations;
        if (hit.moment_id.empty()) continue;
        citations.push_back({hit.moment_id, hit.captured_at_ms, label_of_hit(hit, activity), excerpt_of(hit.text)});
    }
    for (const auto& span : activity) {
        if (citations.size() == kCitations) return citations;
        if (span.moment_ids.empty() || span.moment_ids.front().empty()) continue;
        const std::string& moment_id = span.moment_ids.front();
        const bool cited = std::ranges::any_of(citations, [&](const auto& c) { return c.moment_id == moment_id; });
        if (cited) continue;
        citations.push_back(
            {moment_id, span.start_ms, application_of(span), std::string(detail_of(span).value_or(""))});
    }
    return citations;
}

protocol::AskAnswer missing_model_answer(std::span<const store::Memory> memories,
                                         std::span<const store::ActivitySpan> activity) {
    std::string answer(contract::kNotConfiguredText);
    if (!memories.empty()) {
        answer += "\n\nRemembered in this range:";
        for (const auto& memory : memories.first(std::min(memories.size(), kAnswerMemories))) {
            answer += "\n\u2022 " + clock_range(memory.start_ms, memory.end_ms) + " " + memory.summary;
        }
    } else if (!activity.empty()) {
        answer += "\n\nRecorded in this range:";
        for (const auto& span : activity.first(std::min(activity.size(), kAnswerSpans))) {
            answer += "\n\u2022 " + clock_range(span.start_ms, span.end_ms) + " " + application_of(span);
            if (const auto detail = detail_of(span); detail && !detail->empty())
                answer.append(" \u00b7 ").append(*detail);
        }
    }
    return {std::move(answer), citations_from_evidence(memories, activity, {}), true};
}

bool push_capped(std::string& buffer, std::string_view text) {
    const std::size_t used = common::count_scalars(buffer);
    if (used >= kContextChars) return false;
    const std::size_t remaining = kContextChars - used;
    if (common::count_scalars(text) <= remaining) {
        buffer.append(text);
        return true;
    }
    buffer += truncate_chars(text, remaining);
    return false;
}

std::string truncate_chars(std::string_view text, std::size_t max) {
    if (max == 0) return {};
    if (common::count_scalars(text) <= max) return std::string(text);
    return std::string(common::truncate_scalars(text, max - 1)) + "\u2026";
}

std::string format_span_duration(std::int64_t duration_ms) {
    constexpr std::int64_t half_minute = 30000;
    const std::int64_t rounded =
        std::clamp<std::int64_t>(duration_ms, 1, std::numeric_limits<std::int64_t>::max() - half_minute) + half_minute;
    if (rounded < 60000) return "<1m";
    if (duration_ms < 3570000) return fmt::format("{}m", rounded / 60000);
    const std::int64_t hours = rounded / 3600000;
    const std::int64_t minutes = (rounded / 60000) % 60;
    return minutes == 0 ? fmt::format("{}h", hours) : fmt::format("{}h {}m", hours, minutes);
}

std::string format_clock_ms(std::int64_t ms) {
    const auto local = common::local_date_time_of(ms);
    if (!local) return fmt::format("{}", ms);
    return fmt::format("{:02}:{:02}", local->hour, local->minute);
}

std::string format_local_ms(std::int64_t ms) {
    const auto local = common::local_date_time_of(ms);
    if (!local) return fmt::format("{}", ms);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", local->year, local->month, local->day, local->hour,
                       local->minute);
}

}  // namespace vantorel::daemon::ask
