#include "vantorel/summaries/time_zone.hpp"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cmath>
#include <string>

namespace vantorel::summaries {
namespace {

// A calendar is mutable and not thread-safe, so each call makes its own over the shared zone.
std::unique_ptr<icu::GregorianCalendar> calendarAt(const icu::TimeZone& zone, std::int64_t ms) {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, status);
    // A proleptic Gregorian calendar: no switch to the Julian calendar in 1582.
    calendar->setGregorianChange(-INFINITY, status);
    calendar->setTime(static_cast<UDate>(ms), status);
    return calendar;
}

std::int32_t field(const icu::Calendar& calendar, UCalendarDateFields which) {
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t value = calendar.get(which, status);
    return U_SUCCESS(status) ? value : 0;
}

std::int64_t instantOf(const icu::Calendar& calendar, std::int64_t fallback) {
    UErrorCode status = U_ZERO_ERROR;
    const UDate at = calendar.getTime(status);
    return U_SUCCESS(status) ? static_cast<std::int64_t>(std::floor(at)) : fallback;
}

}  // namespace

bool TimeZone::operator==(const TimeZone& other) const {
    return *zone_ == *other.zone_;
}

TimeZone TimeZone::current() {
    // detectHostTimeZone reads TZ and the system's zone file now, not the cached default.
    return TimeZone(std::shared_ptr<const icu::TimeZone>(icu::TimeZone::detectHostTimeZone()));
}

std::optional<TimeZone> TimeZone::named(std::string_view name) {
    const icu::UnicodeString id =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
    std::shared_ptr<const icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    if (*zone == icu::TimeZone::getUnknown()) {
        return std::nullopt;
    }
    return TimeZone(std::move(zone));
}

LocalFields TimeZone::fieldsAt(std::int64_t ms) const {
    const auto calendar = calendarAt(*zone_, ms);
    return LocalFields{
        .year = field(*calendar, UCAL_EXTENDED_YEAR),
        .month = field(*calendar, UCAL_MONTH) + 1,
        .day = field(*calendar, UCAL_DATE),
        .hour = field(*calendar, UCAL_HOUR_OF_DAY),
        .minute = field(*calendar, UCAL_MINUTE),
        .second = field(*calendar, UCAL_SECOND),
        .millisecond = field(*calendar, UCAL_MILLISECOND),
        .weekday = field(*calendar, UCAL_DAY_OF_WEEK),
    };
}

std::int64_t TimeZone::startOfDay(std::int64_t ms) const {
    const auto calendar = calendarAt(*zone_, ms);
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    // A skipped midnight resolves to the first instant after the gap.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    return instantOf(*calendar, ms);
}

std::optional<std::int64_t> TimeZone::addingDays(std::int64_t ms, std::int32_t days) const {
    const auto calendar = calendarAt(*zone_, ms);
    UErrorCode status = U_ZERO_ERROR;
    calendar->add(UCAL_DATE, days, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    const UDate at = calendar->getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(std::floor(at));
}

}  // namespace vantorel::summaries
