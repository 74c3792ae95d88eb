#include "vantorel/store/summaries/summary_slots.hpp"

#include <limits>

#include <fmt/format.h>

#include "core/query.hpp"
#include "vantorel/common/local_time.hpp"
#include "vantorel/common/saturating.hpp"

namespace vantorel::store {

using common::saturating_add;

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kMinRepresentableYear = -262'143;
constexpr std::int64_t kMaxRepresentableYear = 262'142;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The year of the instant's UTC date (proleptic Gregorian, floor division throughout).
std::int64_t utc_year_of(std::int64_t ms) {
    const std::int64_t days = floor_div(floor_div(ms, 1000), 86'400);
    // H. Hinnant's civil_from_days, year only.
    const std::int64_t z = days + 719'468;
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const std::int64_t doe = z - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    return yoe + era * 400 + (mp >= 10 ? 1 : 0);
}

// The local reading of a representable instant.
std::optional<common::LocalDateTime> local_reading(std::int64_t ms) {
    const std::int64_t year = utc_year_of(ms);
    if (year < kMinRepresentableYear || year > kMaxRepresentableYear) return std::nullopt;
    return common::local_date_time_of(ms);
}

std::optional<std::int64_t> unique_instant(const common::LocalDateTime& local) {
    const common::LocalInstants found = common::resolve_local_instants(local);
    if (!found.is_unique()) return std::nullopt;
    return found.earliest;
}

// The earlier pass of a local time that exists.
std::optional<std::int64_t> earliest_instant(const common::LocalDateTime& local) {
    return common::resolve_local_instants(local).earliest;
}

std::string signed_year(std::int32_t year) {
    if (year >= 0 && year <= 9999) return fmt::format("{:04}", year);
    return fmt::format("{}{:04}", year < 0 ? '-' : '+', year < 0 ? -static_cast<std::int64_t>(year) : year);
}

// The calendar day after `date`, nothing past the last representable day.
std::optional<CalendarDate> following_day(CalendarDate date) {
    static constexpr std::uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
    const std::uint8_t month_days = date.month == 2 && leap ? 29 : kDays[date.month - 1];
    if (date.day < month_days) return CalendarDate{date.year, date.month, static_cast<std::uint8_t>(date.day + 1)};
    if (date.month < 12) return CalendarDate{date.year, static_cast<std::uint8_t>(date.month + 1), 1};
    if (date.year >= kMaxRepresentableYear) return std::nullopt;
    return CalendarDate{date.year + 1, 1, 1};
}

}  // namespace

StoreResult<std::optional<std::int64_t>> read_summary_slot_cutover(Database& db) {
    return query_first(db, "SELECT value_int FROM vault_meta WHERE key = ?1", read_int0, "summary_slot_cutover_ms");
}

std::int64_t slot_length_for(std::int64_t instant_ms, std::optional<std::int64_t> cutover_ms) noexcept {
    return cutover_ms && instant_ms < *cutover_ms ? kHalfHourSlotMs : kTenMinuteSlotMs;
}

std::int64_t slot_start_for_duration(std::int64_t instant_ms, std::int64_t slot_length_ms) {
    if (slot_length_ms <= 0) return instant_ms;
    const std::int64_t remainder = ((instant_ms % slot_length_ms) + slot_length_ms) % slot_length_ms;
    std::int64_t fallback = 0;
    if (__builtin_sub_overflow(instant_ms, remainder, &fallback)) fallback = std::numeric_limits<std::int64_t>::min();
    const std::int64_t step = slot_length_ms / 60'000;
    auto local = local_reading(instant_ms);
    if (step <= 0 || !local) return fallback;

    local->minute = static_cast<std::uint8_t>(local->minute - local->minute % step);
    const auto at_minute = unique_instant(*local);
    if (!at_minute) return fallback;
    auto reading = local_reading(*at_minute);
    if (!reading) return fallback;
    reading->second = 0;
    const auto at_second = unique_instant(*reading);
    if (!at_second) return fallback;
    reading = local_reading(*at_second);
    if (!reading) return fallback;
    reading->nanosecond = 0;
    return unique_instant(*reading).value_or(fallback);
}

std::pair<std::int64_t, std::int64_t> slot_bounds_for(std::int64_t instant_ms, std::optional<std::int64_t> cutover_ms) {
    const std::int64_t length = slot_length_for(instant_ms, cutover_ms);
    const std::int64_t start = slot_start_for_duration(instant_ms, length);
    return {start, saturating_add(start, length)};
}

std::string local_day_for(std::int64_t instant_ms) {
    const auto local = local_reading(instant_ms);
    if (!local) return "unknown";
    return fmt::format("{}-{:02}-{:02}", signed_year(local->year), local->month, local->day);
}

std::optional<std::int64_t> local_midnight_ms(CalendarDate date) {
    common::LocalDateTime midnight{.year = date.year, .month = date.month, .day = date.day};
    if (auto at = earliest_instant(midnight)) return at;
    midnight.hour = 1;
    return earliest_instant(midnight);
}

std::pair<std::int64_t, std::int64_t> local_day_bounds(std::int64_t instant_ms) {
    const auto local = local_reading(instant_ms);
    const bool in_calendar = local && local->year >= kMinRepresentableYear && local->year <= kMaxRepresentableYear;
    if (!in_calendar) {
        // The earliest day there is begins before the earliest instant, which stands for its start.
        const std::int64_t day = floor_div(instant_ms, kDayMs);
        const std::int64_t start = day < std::numeric_limits<std::int64_t>::min() / kDayMs
                                       ? std::numeric_limits<std::int64_t>::min()
                                       : day * kDayMs;
        return {start, saturating_add(start, kDayMs)};
    }
    const CalendarDate date{local->year, local->month, local->day};
    const std::int64_t start = local_midnight_ms(date).value_or(instant_ms);
    const auto next = following_day(date);
    const auto next_midnight = next ? local_midnight_ms(*next) : std::nullopt;
    return {start, next_midnight.value_or(saturating_add(start, kDayMs))};
}

std::string hhmm(std::int64_t instant_ms) {
    const auto local = local_reading(instant_ms);
    if (!local) return "??:??";
    return fmt::format("{:02}:{:02}", local->hour, local->minute);
}

}  // namespace vantorel::store
