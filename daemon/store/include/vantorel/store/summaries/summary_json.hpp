// JSON of the summary and fact-card records. `describe(record, out)` lists a record's keys in
// their declared order with their omission rule, for any writer `out` that offers
//   field(key, value)          always written
//   optional(key, opt)         left out when absent
//   nullable(key, opt)         null when absent
//   unless_empty(key, list)    left out when empty
// and writes nested records by describing them in turn. The stored columns use the compact
// writer below (declared order, shortest 32-bit floats); replies pass the same description
// through a generic value (daemon/main), whose keys come out sorted.
// Threading: pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/store/summaries/slot_card_records.hpp"
#include "vantorel/store/summaries/summary_records.hpp"

namespace vantorel::store {

template <class Out>
void describe(const AppFact& r, Out& out) {
    out.field("name", r.name);
    out.optional("bundle_identifier", r.bundle_identifier);
    out.field("ms", r.ms);
}

template <class Out>
void describe(const SlotEvidence& r, Out& out) {
    out.field("moment_ids", r.moment_ids);
}

template <class Out>
void describe(const SlotFacts& r, Out& out) {
    out.field("apps", r.apps);
    out.field("top_windows", r.top_windows);
    out.field("top_documents", r.top_documents);
    out.field("top_urls", r.top_urls);
    out.field("has_audio", r.has_audio);
    out.field("audio_moment_count", r.audio_moment_count);
    out.field("moment_count", r.moment_count);
    out.field("ocr_moment_count", r.ocr_moment_count);
    out.field("ax_moment_count", r.ax_moment_count);
    out.field("switch_count", r.switch_count);
    out.field("longest_focus_ms", r.longest_focus_ms);
    out.field("idle_ratio", r.idle_ratio);
}

template <class Out>
void describe(const RunRow& r, Out& out) {
    out.field("moment_id", r.moment_id);
    out.field("start_ms", r.start_ms);
    out.field("end_ms", r.end_ms);
    out.field("app", r.app);
    out.field("title", r.title);
    out.optional("selected", r.selected);
    out.optional("typing", r.typing);
    out.field("lines", r.lines);
    out.unless_empty("line_frames", r.line_frames);
    out.field("total_chars", r.total_chars);
    out.field("text_source", r.text_source);
}

template <class Out>
void describe(const GapEntry& r, Out& out) {
    out.field("gap", true);
    out.field("start_ms", r.start_ms);
    out.field("end_ms", r.end_ms);
}

template <class Out>
void describe(const Revisit& r, Out& out) {
    out.field("target", r.target);
    out.field("visits", r.visits);
    out.field("total_ms", r.total_ms);
    out.field("at_ms", r.at_ms);
}

template <class Out>
void describe(const SlotCard& r, Out& out) {
    out.field("slot_start_ms", r.slot_start_ms);
    out.field("slot_end_ms", r.slot_end_ms);
    out.field("local_day", r.local_day);
    out.field("state", text_of(r.state));
    out.optional("theme_key", r.theme_key);
    out.unless_empty("entity_candidates", r.entity_candidates);
    out.field("facts", r.facts);
    out.field("timeline", r.timeline);
    out.field("revisits", r.revisits);
    out.field("evidence", r.evidence);
}

template <class Out>
void describe(const SlotExportFacts& r, Out& out) {
    out.field("apps", r.apps);
    out.field("moment_count", r.moment_count);
}

template <class Out>
void describe(const T2Thread& r, Out& out) {
    out.field("name", r.name);
    out.field("prose", r.prose);
    out.unless_empty("moment_ids", r.moment_ids);
}

template <class Out>
void describe(const T2Entity& r, Out& out) {
    out.field("text", r.text);
    out.optional("kind", r.kind);
    out.optional("moment_id", r.moment_id);
}

template <class Out>
void describe(const T2CardV2& r, Out& out) {
    out.field("title", r.title);
    out.field("description", r.description);
    out.field("threads", r.threads);
    out.field("entities", r.entities);
    out.field("decisions", r.decisions);
    out.field("not_captured", r.not_captured);
    out.optional("category", r.category);
    out.optional("confidence", r.confidence);
}

template <class Out>
void describe(const T2Card& r, Out& out) {
    out.field("artifacts", r.artifacts);
    out.field("title", r.title);
    out.field("bullets", r.bullets);
    out.optional("category", r.category);
    out.optional("confidence", r.confidence);
}

template <class Out>
void describe(const T2VerifyReport& r, Out& out) {
    out.field("entities_dropped", r.entities_dropped);
    out.field("moment_ids_dropped", r.moment_ids_dropped);
}

template <class Out>
void describe(const DaySlot& r, Out& out) {
    out.field("slot_start_ms", r.slot_start_ms);
    out.field("slot_end_ms", r.slot_end_ms);
    out.field("state", text_of(r.state));
    out.optional("anchor_moment_id", r.anchor_moment_id);
    out.field("facts", r.facts);
    out.optional("title", r.title);
    out.optional("bullets", r.bullets);
    out.optional("category", r.category);
    out.optional("description", r.description);
    out.optional("threads", r.threads);
    out.optional("entities", r.entities);
    out.optional("decisions", r.decisions);
    out.optional("not_captured", r.not_captured);
    out.optional("not_summarised_reason", r.not_summarised_reason);
    out.optional("assistant_error", r.assistant_error);
}

template <class Out>
void describe(const DaySummary& r, Out& out) {
    out.field("day", r.day);
    out.field("day_start_ms", r.day_start_ms);
    out.field("day_end_ms", r.day_end_ms);
    out.field("slots", r.slots);
}

template <class Out>
void describe(const SummaryHistoryPage& r, Out& out) {
    out.field("days", r.days);
    out.optional("next_before_ms", r.next_before_ms);
    out.field("has_more", r.has_more);
}

template <class Out>
void describe(const SlotSummaryExport& r, Out& out) {
    out.field("slot_start_ms", r.slot_start_ms);
    out.field("slot_end_ms", r.slot_end_ms);
    out.field("state", text_of(r.state));
    out.nullable("schema_version", r.schema_version);
    out.nullable("summary", r.summary);
    out.field("facts", r.facts);
    out.nullable("generation", r.generation);
    out.nullable("producer", r.producer);
    out.nullable("produced_at_ms", r.produced_at_ms);
    out.nullable("latency_ms", r.latency_ms);
}

// Compact stored JSON (declared key order, no whitespace) of the stored columns' records.
[[nodiscard]] std::string stored_json(const SlotFacts& facts);
[[nodiscard]] std::string stored_json(const SlotEvidence& evidence);
[[nodiscard]] std::string stored_json(const std::vector<std::string>& texts);
[[nodiscard]] std::string stored_json(const std::vector<T2Thread>& threads);
[[nodiscard]] std::string stored_json(const std::vector<T2Entity>& entities);

// A stored list of texts read back; nothing when the column is not a JSON list of texts.
// (Stored threads and entities are read with the card grammar's readers, summary_card_parsing.hpp.)
[[nodiscard]] std::optional<std::vector<std::string>> decode_text_list(std::string_view json);

}  // namespace vantorel::store
