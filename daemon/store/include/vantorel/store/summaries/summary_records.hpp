// The records slot and day summaries exchange with the rest of the daemon: states, the
// model-written cards (current and older shape), day slots and days, history pages and slot
// exports. Plain values; any thread. Their JSON forms are in summary_json.hpp.
//
// A slot is described in two tiers: first its fact card (`SlotCard`, built from what was
// captured, no model involved), then the summary the language model writes from that card.
// "T2" in a name (`T2CardV2`, `put_t2_summary_v2`, `run_slot_t2`, the application's `isT2`)
// means that second, model-written tier.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vantorel/store/summaries/slot_card_records.hpp"

namespace vantorel::store {

enum class SlotSummaryState { Done, SkippedIdle, Paused, Asleep, NoData, Failed, Degraded };
// "done", "skipped_idle", "paused", "asleep", "no_data", "failed", "degraded".
[[nodiscard]] std::string_view text_of(SlotSummaryState state) noexcept;
// Byte-for-byte match of one of the seven texts; nothing otherwise.
[[nodiscard]] std::optional<SlotSummaryState> parse_slot_summary_state(std::string_view text) noexcept;
// What a fact card alone says of its slot: ready is "degraded" (facts without a summary).
[[nodiscard]] SlotSummaryState summary_state_of(SlotState card_state) noexcept;

struct SlotExportFacts {
    std::vector<AppFact> apps;
    std::uint64_t moment_count = 0;
    bool operator==(const SlotExportFacts&) const = default;
};

struct T2Thread {
    std::string name;
    std::string prose;
    std::vector<std::string> moment_ids;  // left out of JSON when empty
    bool operator==(const T2Thread&) const = default;
};

struct T2Entity {
    std::string text;
    std::optional<std::string> kind;
    std::optional<std::string> moment_id;
    bool operator==(const T2Entity&) const = default;
};

struct T2CardV2 {
    std::string title;
    std::string description;
    std::vector<T2Thread> threads;
    std::vector<T2Entity> entities;
    std::vector<std::string> decisions;
    std::vector<std::string> not_captured;
    std::optional<std::string> category;
    std::optional<float> confidence;
    bool operator==(const T2CardV2&) const = default;
};

// The older shape's bullets: per thread "name: prose", or whichever of the two (trimmed) is
// not empty; a thread with neither gives none.
[[nodiscard]] std::vector<std::string> derived_bullets(const T2CardV2& card);

struct T2Card {
    std::vector<std::string> artifacts;
    std::string title;
    std::vector<std::string> bullets;
    std::optional<std::string> category;
    std::optional<float> confidence;
    bool operator==(const T2Card&) const = default;
};

struct T2VerifyReport {
    std::vector<std::string> entities_dropped;
    std::uint64_t moment_ids_dropped = 0;
    bool operator==(const T2VerifyReport&) const = default;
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
    std::optional<std::vector<T2Thread>> threads;
    std::optional<std::vector<T2Entity>> entities;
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

// A stored summary in the shape it was stored: schema 1 a T2Card, schema 2 a T2CardV2.
using StoredSummary = std::variant<T2Card, T2CardV2>;

struct SlotSummaryExport {
    std::int64_t slot_start_ms = 0;
    std::int64_t slot_end_ms = 0;
    SlotSummaryState state = SlotSummaryState::Degraded;
    std::optional<std::int64_t> schema_version;  // null without a stored summary
    std::optional<StoredSummary> summary;        // null without a stored (titled) summary
    SlotExportFacts facts;
    std::optional<std::int64_t> generation;
    std::optional<std::string> producer;
    std::optional<std::int64_t> produced_at_ms;
    std::optional<std::int64_t> latency_ms;
    bool operator==(const SlotSummaryExport&) const = default;
};

}  // namespace vantorel::store
