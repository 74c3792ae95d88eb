#include "vantorel/recall_client/summary_records.hpp"

#include "field_codec.hpp"

namespace vantorel::recall_client {
namespace detail {

// Fields are listed in writing order, which is what export files show; for DaySlotSummary,
// SlotSummaryPayload and SlotSummaryExport it differs from the declaration order.

template <>
struct RecordFields<DayAppFact> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Required{"name", &DayAppFact::name},
            Optional{"bundle_identifier", &DayAppFact::bundleIdentifier},
            Required{"ms", &DayAppFact::ms},
        };
        return list;
    }
};

template <>
struct RecordFields<DaySlotFacts> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Defaulted{"apps", &DaySlotFacts::apps, std::vector<DayAppFact>{}},
            Defaulted{"moment_count", &DaySlotFacts::momentCount, std::int64_t{0}},
        };
        return list;
    }
};

template <>
struct RecordFields<SummaryThread> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Required{"name", &SummaryThread::name},
            Required{"prose", &SummaryThread::prose},
            Defaulted{"moment_ids", &SummaryThread::momentIds, std::vector<std::string>{}},
        };
        return list;
    }
};

template <>
struct RecordFields<SummaryEntity> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Required{"text", &SummaryEntity::text},
            Optional{"kind", &SummaryEntity::kind},
            Optional{"moment_id", &SummaryEntity::momentId},
        };
        return list;
    }
};

template <>
struct RecordFields<DaySlotSummary> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Required{"slot_start_ms", &DaySlotSummary::slotStartMs},
            Required{"slot_end_ms", &DaySlotSummary::slotEndMs},
            Required{"state", &DaySlotSummary::state},
            Optional{"anchor_moment_id", &DaySlotSummary::anchorMomentId},
            Defaulted{"facts", &DaySlotSummary::facts, DaySlotFacts{}},
            Optional{"title", &DaySlotSummary::title},
            Optional{"bullets", &DaySlotSummary::bullets},
            Optional{"category", &DaySlotSummary::category},
            Optional{"description", &DaySlotSummary::description},
            Optional{"threads", &DaySlotSummary::threads},
            Optional{"entities", &DaySlotSummary::entities},
            Optional{"decisions", &DaySlotSummary::decisions},
            Optional{"not_captured", &DaySlotSummary::notCaptured},
            Optional{"not_summarised_reason", &DaySlotSummary::notSummarisedReason},
            Optional{"assistant_error", &DaySlotSummary::assistantError},
        };
        return list;
    }
};

template <>
struct RecordFields<DaySummary> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Required{"day", &DaySummary::day},
            Required{"day_start_ms", &DaySummary::dayStartMs},
            Required{"day_end_ms", &DaySummary::dayEndMs},
            Required{"slots", &DaySummary::slots},
        };
        return list;
    }
};

template <>
struct RecordFields<SummaryHistoryPage> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Required{"days", &SummaryHistoryPage::days},
            Optional{"next_before_ms", &SummaryHistoryPage::nextBeforeMs},
            Required{"has_more", &SummaryHistoryPage::hasMore},
        };
        return list;
    }
};

template <>
struct RecordFields<SlotSummaryPayload> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Required{"title", &SlotSummaryPayload::title},
            Optional{"description", &SlotSummaryPayload::description},
            Optional{"threads", &SlotSummaryPayload::threads},
            Optional{"entities", &SlotSummaryPayload::entities},
            Optional{"decisions", &SlotSummaryPayload::decisions},
            Optional{"artifacts", &SlotSummaryPayload::artifacts},
            Optional{"bullets", &SlotSummaryPayload::bullets},
            Optional{"category", &SlotSummaryPayload::category},
            Optional{"confidence", &SlotSummaryPayload::confidence},
            Optional{"not_captured", &SlotSummaryPayload::notCaptured},
        };
        return list;
    }
};

template <>
struct RecordFields<SlotSummaryExport> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Required{"state", &SlotSummaryExport::state},
            Optional{"summary", &SlotSummaryExport::summary},
            Required{"facts", &SlotSummaryExport::facts},
            Optional{"generation", &SlotSummaryExport::generation},
            Optional{"producer", &SlotSummaryExport::producer},
            Required{"slot_start_ms", &SlotSummaryExport::slotStartMs},
            Required{"slot_end_ms", &SlotSummaryExport::slotEndMs},
            Optional{"schema_version", &SlotSummaryExport::schemaVersion},
            Optional{"produced_at_ms", &SlotSummaryExport::producedAtMs},
            Optional{"latency_ms", &SlotSummaryExport::latencyMs},
        };
        return list;
    }
};

}  // namespace detail

const DaySummary& DaySummary::empty() {
    static const DaySummary none{};
    return none;
}

VANTOREL_RECALL_RECORD_JSON(DayAppFact);
VANTOREL_RECALL_RECORD_JSON(DaySlotFacts);
VANTOREL_RECALL_RECORD_JSON(SummaryThread);
VANTOREL_RECALL_RECORD_JSON(SummaryEntity);
VANTOREL_RECALL_RECORD_JSON(DaySlotSummary);
VANTOREL_RECALL_RECORD_JSON(DaySummary);
VANTOREL_RECALL_RECORD_JSON(SummaryHistoryPage);
VANTOREL_RECALL_RECORD_JSON(SlotSummaryPayload);
VANTOREL_RECALL_RECORD_JSON(SlotSummaryExport);

}  // namespace vantorel::recall_client
