#include "vantorel/common/local_time.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <limits>
#include <vector>

#include "vantorel/common/clock.hpp"

namespace vantorel::common {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Days since 1970-01-01 in the proleptic Gregorian calendar (H. Hinnant's algorithm).
constexpr std::int64_t days_from_civil(CivilDate date) noexcept {
    const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned mp = date.month > 2 ? date.month - 3 : date.month + 9;
    const unsigned doy = (153 * mp + 2) / 5 + date.day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr CivilDate civil_from_days(std::int64_t days) noexcept {
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

constexpr bool is_leap_year(std::int64_t year) noexcept {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr unsigned days_in_month(std::int64_t year, unsigned month) noexcept {
    constexpr std::array<unsigned, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

bool is_valid(const LocalDateTime& local) noexcept {
    return local.month >= 1 && local.month <= 12 && local.day >= 1 &&
           local.day <= days_in_month(local.year, local.month) && local.hour < 24 && local.minute < 60 &&
           local.second < 60 && local.nanosecond < 1'000'000'000U;
}

std::optional<std::tm> local_tm(std::int64_t seconds) noexcept {
    const auto instant = static_cast<std::time_t>(seconds);
    std::tm fields{};
    if (localtime_r(&instant, &fields) == nullptr) return std::nullopt;
    return fields;
}

std::optional<std::int64_t> utc_offset_at(std::int64_t seconds) noexcept {
    const auto fields = local_tm(seconds);
    if (!fields) return std::nullopt;
    return static_cast<std::int64_t>(fields->tm_gmtoff);
}

// The instants whose local wall-clock reading is `wall_seconds` (the local fields counted as
// if they were UTC), ascending and distinct. Zones change their offset rarely enough that the
// offsets in force a day either side cover every candidate.
std::vector<std::int64_t> instants_with_wall_time(std::int64_t wall_seconds) {
    std::vector<std::int64_t> found;
    for (const std::int64_t probe : {wall_seconds - kSecondsPerDay, wall_seconds, wall_seconds + kSecondsPerDay}) {
        const auto offset = utc_offset_at(probe);
        if (!offset) continue;
        const std::int64_t candidate = wall_seconds - *offset;
        if (utc_offset_at(candidate) == offset) found.push_back(candidate);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::optional<std::int64_t> to_ms(std::int64_t seconds, std::uint32_t nanosecond) noexcept {
    std::int64_t ms = 0;
    if (__builtin_mul_overflow(seconds, std::int64_t{1000}, &ms) ||
        __builtin_add_overflow(ms, static_cast<std::int64_t>(nanosecond / 1'000'000U), &ms)) {
        return std::nullopt;
    }
    return ms;
}

std::int64_t floor_div(std::int64_t value, std::int64_t divisor) noexcept {
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// The first instant whose local date is `date` or later, for a date whose midnight is skipped:
// the end of the gap the clocks jumped over (01:00 where they go from 24:00 to 01:00, the next
// day's midnight where a whole day is skipped). Offsets lie within a day of UTC, so the instants
// two days either side of the date's midnight read as earlier and later dates.
std::optional<std::int64_t> first_instant_from(CivilDate date) {
    const std::int64_t day = days_from_civil(date);
    const auto reaches = [day](std::int64_t seconds) -> std::optional<bool> {
        const auto fields = local_tm(seconds);
        if (!fields) return std::nullopt;
        const CivilDate reading{static_cast<std::int64_t>(fields->tm_year) + 1900,
                                static_cast<unsigned>(fields->tm_mon + 1), static_cast<unsigned>(fields->tm_mday)};
        return days_from_civil(reading) >= day;
    };
    std::int64_t before = day * kSecondsPerDay - 2 * kSecondsPerDay;
    std::int64_t after = day * kSecondsPerDay + 2 * kSecondsPerDay;
    if (reaches(before) != false || reaches(after) != true) return std::nullopt;
    while (after - before > 1) {
        const std::int64_t middle = before + (after - before) / 2;
        const auto reached = reaches(middle);
        if (!reached) return std::nullopt;
        (*reached ? after : before) = middle;
    }
    return to_ms(after, 0);
}

// The first instant of a local date: its midnight (the earlier pass when it is repeated), or the
// first instant after midnight when midnight is skipped.
std::optional<std::int64_t> local_midnight_ms(CivilDate date) {
    if (date.year < std::numeric_limits<std::int32_t>::min() || date.year > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    const auto midnight = resolve_local_ms(LocalDateTime{.year = static_cast<std::int32_t>(date.year),
                                                         .month = static_cast<std::uint8_t>(date.month),
                                                         .day = static_cast<std::uint8_t>(date.day)});
    if (midnight) return midnight;
    return first_instant_from(date);
}

}  // namespace

LocalInstants resolve_local_instants(const LocalDateTime& local) {
    if (!is_valid(local)) return {};
    tzset();  // pick up a TZ that changed since the last call
    const std::int64_t days = days_from_civil({local.year, local.month, local.day});
    const std::int64_t wall_seconds = days * kSecondsPerDay + local.hour * 3600 + local.minute * 60 + local.second;
    const std::vector<std::int64_t> found = instants_with_wall_time(wall_seconds);
    if (found.empty()) return {};
    LocalInstants out{.earliest = to_ms(found.front(), local.nanosecond)};
    if (!out.earliest) return {};
    if (found.size() > 1) out.latest = to_ms(found.back(), local.nanosecond);
    return out;
}

std::optional<std::int64_t> resolve_local_ms(const LocalDateTime& local) {
    return resolve_local_instants(local).earliest;
}

std::optional<LocalDateTime> local_date_time_of(std::int64_t ms) {
    tzset();
    const std::int64_t seconds = floor_div(ms, 1000);
    const auto fields = local_tm(seconds);
    if (!fields) return std::nullopt;
    const std::int64_t year = static_cast<std::int64_t>(fields->tm_year) + 1900;
    if (year < std::numeric_limits<std::int32_t>::min() || year > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return LocalDateTime{.year = static_cast<std::int32_t>(year),
                         .month = static_cast<std::uint8_t>(fields->tm_mon + 1),
                         .day = static_cast<std::uint8_t>(fields->tm_mday),
                         .hour = static_cast<std::uint8_t>(fields->tm_hour),
                         .minute = static_cast<std::uint8_t>(fields->tm_min),
                         // A leap second (zones under "right/") reads as the second before it.
                         .second = static_cast<std::uint8_t>(std::min(fields->tm_sec, 59)),
                         .nanosecond = static_cast<std::uint32_t>(ms - seconds * 1000) * 1'000'000U};
}

std::pair<std::int64_t, std::int64_t> local_calendar_day_bounds_ms(std::int64_t ms) {
    auto local = local_date_time_of(ms);
    if (!local) {
        const auto now = wall_now();
        local =
            local_date_time_of(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
    }
    if (!local) return {ms, ms};
    const CivilDate date{local->year, local->month, local->day};
    const std::int64_t start = local_midnight_ms(date).value_or(ms);
    const auto next_midnight = local_midnight_ms(civil_from_days(days_from_civil(date) + 1));
    const std::int64_t end =
        next_midnight
            ? (*next_midnight == std::numeric_limits<std::int64_t>::min() ? *next_midnight : *next_midnight - 1)
            : ms;
    return {std::min(start, end), std::max(start, end)};
}

}  // namespace vantorel::common
