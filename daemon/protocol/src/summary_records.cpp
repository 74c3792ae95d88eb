#include "vantorel/protocol/summary_records.hpp"

#include "record_fields.hpp"

namespace vantorel::contract {

void to_json(protocol::JsonValue& out, const DaySummary& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, const SummaryHistoryPage& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, const SlotSummaryExport& record) {
    out = protocol::detail::build_value(record);
}

}  // namespace vantorel::contract
