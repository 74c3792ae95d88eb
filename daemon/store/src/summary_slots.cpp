#include "vantorel/store/summary_slots.hpp"

#include <ctime>

#include "query.hpp"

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
  if (slot_minutes <= 0) return fallback;
  const auto seconds = static_cast<std::time_t>(floor_div(instant_ms, 1000));
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return fallback;
  const std::int64_t into_slot_ms = static_cast<std::int64_t>(local.tm_min % slot_minutes) * 60'000 +
                                    static_cast<std::int64_t>(local.tm_sec) * 1000 +
                                    (instant_ms - floor_div(instant_ms, 1000) * 1000);
  return instant_ms - into_slot_ms;
}

}  // namespace vantorel::store
