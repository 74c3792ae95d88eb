// The slot clock: the local-time slots every summary belongs to (ten minutes, thirty before
// the vault's cut-over), local calendar days and clock labels. Instants the calendar cannot
// place (UTC years outside -262143..262142) and local times that occur twice or not at all
// fall back to UTC arithmetic, so every function but the cut-over read returns a value.
// Threading: pure apart from reading the process's time zone (TZ honoured); any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "vantorel/store/core/database.hpp"
#include "vantorel/store/core/store_error.hpp"

namespace vantorel::store {

inline constexpr std::int64_t kHalfHourSlotMs = 1'800'000;
inline constexpr std::int64_t kTenMinuteSlotMs = 600'000;

// The `vault_meta` value "summary_slot_cutover_ms"; nothing when the vault has none.
StoreResult<std::optional<std::int64_t>> read_summary_slot_cutover(Database& db);

// Thirty minutes before the cut-over, ten from it on (and always without one).
[[nodiscard]] std::int64_t slot_length_for(std::int64_t instant_ms, std::optional<std::int64_t> cutover_ms) noexcept;

// Start of the local-time slot of `slot_length_ms` that holds `instant_ms`: local minutes
// lowered to a multiple of the slot length, seconds and milliseconds cleared. Falls back to
// the multiple of the length (counted from the epoch) at or below the instant.
[[nodiscard]] std::int64_t slot_start_for_duration(std::int64_t instant_ms, std::int64_t slot_length_ms);

// (start, end) of the slot that holds the instant; the end is start + length, saturating.
[[nodiscard]] std::pair<std::int64_t, std::int64_t> slot_bounds_for(std::int64_t instant_ms,
                                                                    std::optional<std::int64_t> cutover_ms);

// "%Y-%m-%d" of the local date, or "unknown".
[[nodiscard]] std::string local_day_for(std::int64_t instant_ms);
// [start, end) of the local day: 23 or 25 hours on the days clocks change, starting at 01:00
// where midnight is skipped.
[[nodiscard]] std::pair<std::int64_t, std::int64_t> local_day_bounds(std::int64_t instant_ms);

struct CalendarDate {
    std::int32_t year = 1970;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
};
// Where the local date begins: midnight (the earlier pass when it repeats), else 01:00.
[[nodiscard]] std::optional<std::int64_t> local_midnight_ms(CalendarDate date);

// "%H:%M" of the local time, or "??:??".
[[nodiscard]] std::string hhmm(std::int64_t instant_ms);
[[nodiscard]] inline std::string slot_clock_label(std::int64_t instant_ms) {
    return hhmm(instant_ms);
}

}  // namespace vantorel::store
