// The summary replies: a local day and its ten-minute slots (each with its facts and, once the
// language model wrote one, its summary), a page of earlier days, and the export of one slot with
// its stored summary card. The vault fills these and the daemon writes the same values.
// A reader fills what it is not given: a slot's facts read as none, a fact as its empty value.
// Threading: plain values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vantorel/contract/record_description.hpp"

namespace vantorel::contract {

enum class SlotSummaryState : std::uint8_t { Done, SkippedIdle, Paused, Asleep, NoData, Failed, Degraded };

inline constexpr std::array<std::pair<SlotSummaryState, std::string_view>, 7> kSlotSummaryStateNames{{
    {SlotSummaryState::Done, "done"},
    {SlotSummaryState::SkippedIdle, "skipped_idle"},
    {SlotSummaryState::Paused, "paused"},
    {SlotSummaryState::Asleep, "asleep"},
    {SlotSummaryState::NoData, "no_data"},
    {SlotSummaryState::Failed, "failed"},
    {SlotSummaryState::Degraded, "degraded"},
}};

// A reader takes a state text it does not know for this one: a slot it shows as not summarised.
inline constexpr SlotSummaryState kSlotSummaryStateOfUnknownText = SlotSummaryState::Degraded;

[[nodiscard]] constexpr std::string_view wire_name(SlotSummaryState state) noexcept {
    return kSlotSummaryStateNames[static_cast<std::size_t>(state)].second;
}

// Byte-for-byte match of one of the seven texts; nothing otherwise.
[[nodiscard]] constexpr std::optional<SlotSummaryState> parse_slot_summary_state(std::string_view text) noexcept {
    for (const auto& [state, name] : kSlotSummaryStateNames) {
        if (name == text) return state;
    }
    return std::nullopt;
}

struct AppFact {
    std::string name;
    std::optional<std::string> bundle_identifier;
    std::int64_t ms = 0;

    bool operator==(const AppFact&) const = default;
};

// What was captured in a slot, counted without any model.
struct SlotFacts {
    std::vector<AppFact> apps;
    std::vector<std::string> top_windows;
    std::vector<std::string> top_documents;
    std::vector<std::string> top_urls;
    bool has_audio = false;
    std::uint64_t audio_moment_count = 0;
    std::uint64_t moment_count = 0;
    std::uint64_t ocr_moment_count = 0;
    std::uint64_t ax_moment_count = 0;
    std::uint64_t switch_count = 0;
    std::int64_t longest_focus_ms = 0;
    float idle_ratio = 1.0F;

    bool operator==(const SlotFacts&) const = default;

    // The facts of a slot without moments: every list empty, every count 0, idle_ratio 1.
    static SlotFacts empty() { return {}; }
};

struct SummaryThread {
    std::string name;
    std::string prose;
    std::vector<std::string> moment_ids;

    bool operator==(const SummaryThread&) const = default;
};

struct SummaryEntity {
    std::string text;
    std::optional<std::string> kind;
    std::optional<std::string> moment_id;

    bool operator==(const SummaryEntity&) const = default;
};

struct DaySlot {
    std::int64_t slot_start_ms = 0;
    std::int64_t slot_end_ms = 0;
    SlotSummaryState state = SlotSummaryState::Degraded;
    std::optional<std::string> anchor_moment_id;
    SlotFacts facts;
    std::optional<std::string> title;
    std::optional<std::vector<std::string>> bullets;
    std::optional<std::string> category;
    std::optional<std::string> description;
    std::optional<std::vector<SummaryThread>> threads;
    std::optional<std::vector<SummaryEntity>> entities;
    std::optional<std::vector<std::string>> decisions;
    std::optional<std::vector<std::string>> not_captured;
    // Why a slot without a summary has none, when an attempt to write one ended: "no_assistant"
    // or "assistant_failed", the latter with the assistant's error. Kept by the daemon, not stored.
    std::optional<std::string> not_summarised_reason;
    std::optional<std::string> assistant_error;

    bool operator==(const DaySlot&) const = default;
};

struct DaySummary {
    std::string day;
    std::int64_t day_start_ms = 0;
    std::int64_t day_end_ms = 0;
    std::vector<DaySlot> slots;

    bool operator==(const DaySummary&) const = default;
};

struct SummaryHistoryPage {
    std::vector<DaySummary> days;
    std::optional<std::int64_t> next_before_ms;  // present exactly when has_more
    bool has_more = false;

    bool operator==(const SummaryHistoryPage&) const = default;
};

struct SlotExportFacts {
    std::vector<AppFact> apps;
    std::uint64_t moment_count = 0;

    bool operator==(const SlotExportFacts&) const = default;
};

// A stored summary card in either of the shapes it was stored in: the older one holds artifacts
// and bullets, the current one a description, threads, entities, decisions and what was not
// captured; each holds exactly its own lists, empty or not, and nothing of the other's.
struct SummaryCard {
    std::string title;
    std::optional<std::string> description;
    std::optional<std::vector<SummaryThread>> threads;
    std::optional<std::vector<SummaryEntity>> entities;
    std::optional<std::vector<std::string>> decisions;
    std::optional<std::vector<std::string>> not_captured;
    std::optional<std::vector<std::string>> artifacts;
    std::optional<std::vector<std::string>> bullets;
    std::optional<std::string> category;
    std::optional<float> confidence;

    bool operator==(const SummaryCard&) const = default;
};

struct SlotSummaryExport {
    std::int64_t slot_start_ms = 0;
    std::int64_t slot_end_ms = 0;
    SlotSummaryState state = SlotSummaryState::Degraded;
    std::optional<std::int64_t> schema_version;  // without a stored summary: none
    std::optional<SummaryCard> summary;          // without a stored (titled) summary: none
    SlotExportFacts facts;
    std::optional<std::int64_t> generation;
    std::optional<std::string> producer;
    std::optional<std::int64_t> produced_at_ms;
    std::optional<std::int64_t> latency_ms;

    bool operator==(const SlotSummaryExport&) const = default;
};

template <>
struct Described<AppFact> : std::true_type {};
template <>
struct Described<SlotFacts> : std::true_type {};
template <>
struct Described<SummaryThread> : std::true_type {};
template <>
struct Described<SummaryEntity> : std::true_type {};
template <>
struct Described<DaySlot> : std::true_type {};
template <>
struct Described<DaySummary> : std::true_type {};
template <>
struct Described<SummaryHistoryPage> : std::true_type {};
template <>
struct Described<SlotExportFacts> : std::true_type {};
template <>
struct Described<SummaryCard> : std::true_type {};
template <>
struct Described<SlotSummaryExport> : std::true_type {};

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, AppFact>
void describe(Visitor& v, Record& r) {
    v.field("name", r.name);
    v.optional("bundle_identifier", r.bundle_identifier, Absent::LeftOut);
    v.field("ms", r.ms);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, SlotFacts>
void describe(Visitor& v, Record& r) {
    v.defaulted("apps", r.apps);
    v.defaulted("top_windows", r.top_windows);
    v.defaulted("top_documents", r.top_documents);
    v.defaulted("top_urls", r.top_urls);
    v.defaulted("has_audio", r.has_audio);
    v.defaulted("audio_moment_count", r.audio_moment_count);
    v.defaulted("moment_count", r.moment_count);
    v.defaulted("ocr_moment_count", r.ocr_moment_count);
    v.defaulted("ax_moment_count", r.ax_moment_count);
    v.defaulted("switch_count", r.switch_count);
    v.defaulted("longest_focus_ms", r.longest_focus_ms);
    v.defaulted("idle_ratio", r.idle_ratio, 1.0F);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, SummaryThread>
void describe(Visitor& v, Record& r) {
    v.field("name", r.name);
    v.field("prose", r.prose);
    v.unless_empty("moment_ids", r.moment_ids);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, SummaryEntity>
void describe(Visitor& v, Record& r) {
    v.field("text", r.text);
    v.optional("kind", r.kind, Absent::LeftOut);
    v.optional("moment_id", r.moment_id, Absent::LeftOut);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, DaySlot>
void describe(Visitor& v, Record& r) {
    v.field("slot_start_ms", r.slot_start_ms);
    v.field("slot_end_ms", r.slot_end_ms);
    v.field("state", r.state);
    v.optional("anchor_moment_id", r.anchor_moment_id, Absent::LeftOut);
    v.defaulted("facts", r.facts);
    v.optional("title", r.title, Absent::LeftOut);
    v.optional("bullets", r.bullets, Absent::LeftOut);
    v.optional("category", r.category, Absent::LeftOut);
    v.optional("description", r.description, Absent::LeftOut);
    v.optional("threads", r.threads, Absent::LeftOut);
    v.optional("entities", r.entities, Absent::LeftOut);
    v.optional("decisions", r.decisions, Absent::LeftOut);
    v.optional("not_captured", r.not_captured, Absent::LeftOut);
    v.optional("not_summarised_reason", r.not_summarised_reason, Absent::LeftOut);
    v.optional("assistant_error", r.assistant_error, Absent::LeftOut);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, DaySummary>
void describe(Visitor& v, Record& r) {
    v.field("day", r.day);
    v.field("day_start_ms", r.day_start_ms);
    v.field("day_end_ms", r.day_end_ms);
    v.field("slots", r.slots);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, SummaryHistoryPage>
void describe(Visitor& v, Record& r) {
    v.field("days", r.days);
    v.optional("next_before_ms", r.next_before_ms, Absent::LeftOut);
    v.field("has_more", r.has_more);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, SlotExportFacts>
void describe(Visitor& v, Record& r) {
    v.defaulted("apps", r.apps);
    v.defaulted("moment_count", r.moment_count);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, SummaryCard>
void describe(Visitor& v, Record& r) {
    v.field("title", r.title);
    v.optional("description", r.description, Absent::LeftOut);
    v.optional("threads", r.threads, Absent::LeftOut);
    v.optional("entities", r.entities, Absent::LeftOut);
    v.optional("decisions", r.decisions, Absent::LeftOut);
    v.optional("not_captured", r.not_captured, Absent::LeftOut);
    v.optional("artifacts", r.artifacts, Absent::LeftOut);
    v.optional("bullets", r.bullets, Absent::LeftOut);
    v.optional("category", r.category, Absent::LeftOut);
    v.optional("confidence", r.confidence, Absent::LeftOut);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, SlotSummaryExport>
void describe(Visitor& v, Record& r) {
    v.field("slot_start_ms", r.slot_start_ms);
    v.field("slot_end_ms", r.slot_end_ms);
    v.field("state", r.state);
    v.optional("schema_version", r.schema_version, Absent::Null);
    v.optional("summary", r.summary, Absent::Null);
    v.field("facts", r.facts);
    v.optional("generation", r.generation, Absent::Null);
    v.optional("producer", r.producer, Absent::Null);
    v.optional("produced_at_ms", r.produced_at_ms, Absent::Null);
    v.optional("latency_ms", r.latency_ms, Absent::Null);
}

}  // namespace vantorel::contract
