#include "vantorel/recall_client/summary_records.hpp"

#include "field_codec.hpp"

namespace vantorel::recall_client {

VANTOREL_RECALL_RECORD_JSON(DayAppFact);
VANTOREL_RECALL_RECORD_JSON(DaySlotFacts);
VANTOREL_RECALL_RECORD_JSON(SummaryThread);
VANTOREL_RECALL_RECORD_JSON(SummaryEntity);
VANTOREL_RECALL_RECORD_JSON(DaySlotSummary);
VANTOREL_RECALL_RECORD_JSON(DaySummary);
VANTOREL_RECALL_RECORD_JSON(SummaryHistoryPage);
VANTOREL_RECALL_RECORD_JSON(SlotSummaryPayload);
VANTOREL_RECALL_RECORD_JSON(SlotSummaryExport);
template nlohmann::ordered_json encodeRecordAsSaved<SlotSummaryExport>(const SlotSummaryExport&);

}  // namespace vantorel::recall_client
