// The contract's records of the summary replies (a day and its slots, a page of earlier days and
// a slot's export) as the protocol's values write them. A slot's and a page's absent fields are
// left out; an export's absent ones are null.
// Threading: plain values.
#pragma once

#include "vantorel/contract/summary_records.hpp"
#include "vantorel/protocol/json_text.hpp"

namespace vantorel::contract {

// Where the JSON library looks for them: beside the records.
void to_json(protocol::JsonValue& out, const DaySummary& record);
void to_json(protocol::JsonValue& out, const SummaryHistoryPage& record);
void to_json(protocol::JsonValue& out, const SlotSummaryExport& record);

}  // namespace vantorel::contract
