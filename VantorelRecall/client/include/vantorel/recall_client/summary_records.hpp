// The application's records of the summary replies: the contract's day and its slots, page of
// earlier days and export of one slot with its summary card, under the application's names.
// Decoding and encoding: record_json.hpp; a slot state whose text is unknown reads as the
// contract says.
// Threading: immutable values; safe to read from any thread.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "vantorel/contract/summary_records.hpp"
#include "vantorel/recall_client/wire_names.hpp"

namespace vantorel::recall_client {

using contract::SlotSummaryState;
using DayAppFact = contract::AppFact;
using DaySlotFacts = contract::SlotFacts;
using contract::SummaryEntity;
using contract::SummaryThread;
using DaySlotSummary = contract::DaySlot;
using contract::DaySummary;
using contract::SummaryHistoryPage;
using SlotExportFacts = contract::SlotExportFacts;
using SlotSummaryPayload = contract::SummaryCard;
using contract::SlotSummaryExport;

template <>
struct WireNames<SlotSummaryState> {
    static constexpr auto table = contract::kSlotSummaryStateNames;
    static constexpr SlotSummaryState unknown = contract::kSlotSummaryStateOfUnknownText;
};

}  // namespace vantorel::recall_client
