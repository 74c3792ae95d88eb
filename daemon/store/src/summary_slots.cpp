#include "vantorel/store/summary_slots.hpp"

#include "query.hpp"
#include "vantorel/common/local_time.hpp"

namespace vantorel::store {

namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

StoreResult<std::optional<std::int64_t>> read_summary_slot_cutover(Database& db) {
    return query_first(db, "SELECT value_int FROM vault_meta WHERE key = ?1", read_int0, "summary_slot_cutover_ms");
}

std::int64_t slot_start_for_duration(std::int64_t instant_ms, std::int64_t slot_length_ms) {
    if (slot_length_ms <= 0) return instant_ms;
    const std::int64_t fallback = floor_div(instant_ms, slot_length_ms) * slot_length_ms;
    const std::int64_t slot_minutes = slot_length_ms / 60'000;
    auto local = common::local_date_time_of(instant_ms);
    if (slot_minutes <= 0 || !local) return fallback;
    local->minute = static_cast<std::uint8_t>(local->minute - local->minute % slot_minutes);
    local->second = 0;
    local->nanosecond = 0;
    return common::resolve_local_ms(*local).value_or(fallback);
}

}  // namespace vantorel::store
