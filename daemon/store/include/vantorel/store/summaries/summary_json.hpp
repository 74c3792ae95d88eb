// JSON of the summary and fact-card records of the store. `describe(out, record)` lists a record's
// keys in their declared order with the contract's omission rules (record_description.hpp), and
// writes the contract's records among them (a slot's facts, a card's threads and entities) by their
// own descriptions. The stored columns use the compact writer below (declared order, shortest
// 32-bit floats); replies pass the same description through a generic value (daemon/main),
// whose keys come out sorted.
// Threading: pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/contract/record_description.hpp"
#include "vantorel/store/summaries/slot_card_records.hpp"
#include "vantorel/store/summaries/summary_records.hpp"

namespace vantorel::store {

template <class Out>
void describe(Out& out, const SlotEvidence& r) {
    out.field("moment_ids", r.moment_ids);
}

template <class Out>
void describe(Out& out, const RunRow& r) {
    out.field("moment_id", r.moment_id);
    out.field("start_ms", r.start_ms);
    out.field("end_ms", r.end_ms);
    out.field("app", r.app);
    out.field("title", r.title);
    out.optional("selected", r.selected, contract::Absent::LeftOut);
    out.optional("typing", r.typing, contract::Absent::LeftOut);
    out.field("lines", r.lines);
    out.unless_empty("line_frames", r.line_frames);
    out.field("total_chars", r.total_chars);
    out.field("text_source", r.text_source);
}

template <class Out>
void describe(Out& out, const GapEntry& r) {
    out.field("gap", true);
    out.field("start_ms", r.start_ms);
    out.field("end_ms", r.end_ms);
}

template <class Out>
void describe(Out& out, const Revisit& r) {
    out.field("target", r.target);
    out.field("visits", r.visits);
    out.field("total_ms", r.total_ms);
    out.field("at_ms", r.at_ms);
}

template <class Out>
void describe(Out& out, const SlotCard& r) {
    out.field("slot_start_ms", r.slot_start_ms);
    out.field("slot_end_ms", r.slot_end_ms);
    out.field("local_day", r.local_day);
    out.field("state", text_of(r.state));
    out.optional("theme_key", r.theme_key, contract::Absent::LeftOut);
    out.unless_empty("entity_candidates", r.entity_candidates);
    out.field("facts", r.facts);
    out.field("timeline", r.timeline);
    out.field("revisits", r.revisits);
    out.field("evidence", r.evidence);
}

template <class Out>
void describe(Out& out, const T2CardV2& r) {
    out.field("title", r.title);
    out.field("description", r.description);
    out.field("threads", r.threads);
    out.field("entities", r.entities);
    out.field("decisions", r.decisions);
    out.field("not_captured", r.not_captured);
    out.optional("category", r.category, contract::Absent::LeftOut);
    out.optional("confidence", r.confidence, contract::Absent::LeftOut);
}

template <class Out>
void describe(Out& out, const T2VerifyReport& r) {
    out.field("entities_dropped", r.entities_dropped);
    out.field("moment_ids_dropped", r.moment_ids_dropped);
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
