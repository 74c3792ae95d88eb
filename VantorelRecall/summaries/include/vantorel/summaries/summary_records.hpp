// The summary records the summaries interface reads: the client library decodes the daemon's
// replies into them (and encodes an export back), so this module only names them.
// Threading: immutable values; safe to read from any thread.
#pragma once

#include "vantorel/recall_client/summary_records.hpp"

namespace vantorel::summaries {

using recall_client::DayAppFact;
using recall_client::DaySlotFacts;
using recall_client::DaySlotSummary;
using recall_client::DaySummary;
using recall_client::SlotExportFacts;
using recall_client::SlotSummaryExport;
using recall_client::SlotSummaryPayload;
using recall_client::SlotSummaryState;
using recall_client::SummaryEntity;
using recall_client::SummaryHistoryPage;
using recall_client::SummaryThread;

}  // namespace vantorel::summaries
