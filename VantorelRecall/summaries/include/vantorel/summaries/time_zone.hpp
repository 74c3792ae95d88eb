// The time zone the summary texts and slot arithmetic are computed in: a Gregorian calendar
// over one zone's rules, so that tests can name a zone and the views pass the system's
// current one at the moment of the call.
// Threading: a TimeZone is an immutable value; safe to copy and use from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

namespace vantorel::summaries {

// One instant's local reading.
struct LocalFields {
    std::int32_t year = 1970;
    std::int32_t month = 1;   // 1..12
    std::int32_t day = 1;     // 1..31
    std::int32_t hour = 0;    // 0..23
    std::int32_t minute = 0;  // 0..59
    std::int32_t second = 0;  // 0..60
    std::int32_t millisecond = 0;
    std::int32_t weekday = 1;  // 1 = Sunday .. 7 = Saturday
};

class TimeZone {
public:
    // The system's zone as it is now (TZ honoured, read afresh on each call).
    [[nodiscard]] static TimeZone current();
    // A zone by its tz database name; nothing for a name the database does not know.
    [[nodiscard]] static std::optional<TimeZone> named(std::string_view name);

    [[nodiscard]] LocalFields fieldsAt(std::int64_t ms) const;
    // The first instant of the local day holding `ms` (the first existing instant when local
    // midnight is skipped).
    [[nodiscard]] std::int64_t startOfDay(std::int64_t ms) const;
    // The same local time `days` calendar days later, or nothing when the calendar cannot
    // express it.
    [[nodiscard]] std::optional<std::int64_t> addingDays(std::int64_t ms, std::int32_t days) const;

    // The same zone: the same name and rules.
    [[nodiscard]] bool operator==(const TimeZone& other) const;

private:
    explicit TimeZone(std::shared_ptr<const icu::TimeZone> zone) : zone_(std::move(zone)) {}

    std::shared_ptr<const icu::TimeZone> zone_;
};

}  // namespace vantorel::summaries
