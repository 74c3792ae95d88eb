// What Ask collects before the agent answers: the text context of a question over a time range
// (memories, activity, search hits, cut to a fixed size), the moments it cites, and the answer
// it gives from that alone when no language model can be used.
// Threading: pure functions; the time texts read the system's zone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/protocol/chat_records.hpp"
#include "vantorel/protocol/recall_records.hpp"
#include "vantorel/store/components/memories.hpp"
#include "vantorel/store/activity/activity_spans.hpp"

namespace vantorel::daemon::ask {

inline constexpr std::size_t kContextChars = 10000;
inline constexpr std::size_t kExcerptChars = 180;
inline constexpr std::size_t kEvidenceHits = 6;
inline constexpr std::size_t kCitations = 3;

[[nodiscard]] std::string build_ask_context(std::string_view question, std::int64_t lo, std::int64_t hi,
                                            std::span<const store::Memory> memories,
                                            std::span<const store::ActivitySpan> activity,
                                            std::span<const protocol::SearchHit> hits);

// At most three: memories with a moment, then the first six hits, then activity spans whose
// first moment is not cited yet.
[[nodiscard]] std::vector<protocol::AskCitation> citations_from_evidence(std::span<const store::Memory> memories,
                                                                         std::span<const store::ActivitySpan> activity,
                                                                         std::span<const protocol::SearchHit> hits);

// The not-configured text and what the range holds, with `model_missing` set.
[[nodiscard]] protocol::AskAnswer missing_model_answer(std::span<const store::Memory> memories,
                                                       std::span<const store::ActivitySpan> activity);

// Appends `text`, cut to what is left of kContextChars; true when all of it went in.
bool push_capped(std::string& buffer, std::string_view text);
// At most `max` characters (Unicode scalar values), the last one "…" when cut.
[[nodiscard]] std::string truncate_chars(std::string_view text, std::size_t max);
// "<1m", "59m", "1h", "1h 35m": the duration rounded to the minute.
[[nodiscard]] std::string format_span_duration(std::int64_t duration_ms);
// Local "%H:%M" and "%Y-%m-%d %H:%M"; the milliseconds themselves outside the calendar.
[[nodiscard]] std::string format_clock_ms(std::int64_t ms);
[[nodiscard]] std::string format_local_ms(std::int64_t ms);

}  // namespace vantorel::daemon::ask
