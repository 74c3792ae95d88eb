// Local wall-clock time in the system's zone (TZ honoured, re-read on every call): resolving a
// local date and time to an instant, and the bounds of the local calendar day of an instant.
// The daemon's summaries, agent tools and history clearing share these.
// Threading: safe from any thread; they read the zone rules and, for an instant outside the
// calendar, the clock.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace vantorel::common {

// A calendar date with a time of day and no zone.
struct LocalDateTime {
    std::int32_t year = 1970;
    std::uint8_t month = 1;  // 1..12
    std::uint8_t day = 1;    // 1..31
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint32_t nanosecond = 0;

    bool operator==(const LocalDateTime&) const = default;
};

// The local date and time of an instant (milliseconds kept in `nanosecond`); nothing when the
// instant lies outside the calendar the system can express.
[[nodiscard]] std::optional<LocalDateTime> local_date_time_of(std::int64_t ms);

// Milliseconds since the epoch of that local time; the earlier instant when the time occurs
// twice; nothing when the time is skipped or out of range.
[[nodiscard]] std::optional<std::int64_t> resolve_local_ms(const LocalDateTime& local);

// Every instant whose local reading is that local time, ascending: one in normal time, two in
// the hour repeated when clocks go back, none in a skipped span or out of range.
struct LocalInstants {
    std::optional<std::int64_t> earliest;
    std::optional<std::int64_t> latest;  // set only when the reading occurs twice

    [[nodiscard]] bool is_unique() const noexcept { return earliest && !latest; }
};
[[nodiscard]] LocalInstants resolve_local_instants(const LocalDateTime& local);

// (first ms, last ms), both inclusive, of the local calendar day holding `ms`. A day whose
// midnight is skipped starts at the first instant after the gap (01:00 where clocks go from
// midnight to one), and the day before it ends just before that instant.
[[nodiscard]] std::pair<std::int64_t, std::int64_t> local_calendar_day_bounds_ms(std::int64_t ms);

}  // namespace vantorel::common
