// The application's records of the summary replies: a local day and its slots, a page of
// earlier days, and the export of one slot with its summary card. Decoding and encoding:
// record_json.hpp; keys are written in each record's writing order.
// Threading: immutable values; safe to read from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::recall_client {

struct DayAppFact {
    std::string name;
    std::optional<std::string> bundleIdentifier;
    std::int64_t ms = 0;

    bool operator==(const DayAppFact&) const = default;
};

struct DaySlotFacts {
    std::vector<DayAppFact> apps;
    std::int64_t momentCount = 0;

    bool operator==(const DaySlotFacts&) const = default;
};

struct SummaryThread {
    std::string name;
    std::string prose;
    std::vector<std::string> momentIds;

    bool operator==(const SummaryThread&) const = default;
};

struct SummaryEntity {
    std::string text;
    std::optional<std::string> kind;
    std::optional<std::string> momentId;

    bool operator==(const SummaryEntity&) const = default;
};

struct DaySlotSummary {
    std::int64_t slotStartMs = 0;
    std::int64_t slotEndMs = 0;
    std::string state;
    std::optional<std::string> anchorMomentId;
    DaySlotFacts facts;
    std::optional<std::string> title;
    std::optional<std::vector<std::string>> bullets;
    std::optional<std::string> category;
    std::optional<std::string> description;
    std::optional<std::vector<SummaryThread>> threads;
    std::optional<std::vector<SummaryEntity>> entities;
    std::optional<std::vector<std::string>> decisions;
    std::optional<std::vector<std::string>> notCaptured;
    // Why a slot without a summary has none: "no_assistant", or "assistant_failed" with the
    // assistant's error; the daemon sends them after an attempt ended so.
    std::optional<std::string> notSummarisedReason;
    std::optional<std::string> assistantError;

    [[nodiscard]] std::int64_t id() const noexcept { return slotStartMs; }
    bool operator==(const DaySlotSummary&) const = default;
};

struct DaySummary {
    // No day: empty day text, bounds 0, no slots.
    [[nodiscard]] static const DaySummary& empty();

    std::string day;
    std::int64_t dayStartMs = 0;
    std::int64_t dayEndMs = 0;
    std::vector<DaySlotSummary> slots;

    [[nodiscard]] bool isEmpty() const noexcept { return slots.empty(); }
    bool operator==(const DaySummary&) const = default;
};

struct SummaryHistoryPage {
    std::vector<DaySummary> days;
    std::optional<std::int64_t> nextBeforeMs;
    bool hasMore = false;

    bool operator==(const SummaryHistoryPage&) const = default;
};

// The union of the two card forms the daemon stores; each key present fills its field.
struct SlotSummaryPayload {
    std::string title;
    std::optional<std::string> description;
    std::optional<std::vector<SummaryThread>> threads;
    std::optional<std::vector<SummaryEntity>> entities;
    std::optional<std::vector<std::string>> decisions;
    std::optional<std::vector<std::string>> notCaptured;
    std::optional<std::vector<std::string>> artifacts;
    std::optional<std::vector<std::string>> bullets;
    std::optional<std::string> category;
    std::optional<double> confidence;

    bool operator==(const SlotSummaryPayload&) const = default;
};

struct SlotSummaryExport {
    std::int64_t slotStartMs = 0;
    std::int64_t slotEndMs = 0;
    std::string state;
    std::optional<std::int64_t> schemaVersion;
    std::optional<SlotSummaryPayload> summary;
    DaySlotFacts facts;
    std::optional<std::int64_t> generation;
    std::optional<std::string> producer;
    std::optional<std::int64_t> producedAtMs;
    std::optional<std::int64_t> latencyMs;

    bool operator==(const SlotSummaryExport&) const = default;
};

}  // namespace vantorel::recall_client
