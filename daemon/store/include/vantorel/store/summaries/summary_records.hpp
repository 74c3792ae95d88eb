// The records slot and day summaries exchange with the rest of the daemon: the model-written
// cards (current and older shape, as stored) and their check's report, beside the contract's
// states, day slots and days, history pages and slot exports, which the vault fills as the socket
// carries them. Plain values; any thread. The store's own records' JSON forms are in summary_json.hpp.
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
#include <vector>

#include "vantorel/contract/summary_records.hpp"
#include "vantorel/store/summaries/slot_card_records.hpp"

namespace vantorel::store {

using contract::DaySlot;
using contract::DaySummary;
using contract::parse_slot_summary_state;
using contract::SlotExportFacts;
using contract::SlotSummaryExport;
using contract::SlotSummaryState;
using contract::SummaryCard;
using contract::SummaryHistoryPage;
// The threads and entities of a model-written card are the contract's.
using T2Thread = contract::SummaryThread;
using T2Entity = contract::SummaryEntity;

// What a fact card alone says of its slot: ready is "degraded" (facts without a summary).
[[nodiscard]] SlotSummaryState summary_state_of(SlotState card_state) noexcept;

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

}  // namespace vantorel::store
