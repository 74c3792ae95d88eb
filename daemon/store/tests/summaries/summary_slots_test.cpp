#include "vantorel/store/summaries/summary_slots.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

#include "vantorel/test_support/scoped_environment.hpp"

namespace vantorel::store {
namespace {

using test_support::ScopedEnvironment;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// Offset +1, summer +2: forward at 02:00 on the last Sunday of March, back at 03:00 on the
// last Sunday of October.
constexpr const char* kCentral = "XST-1XDT,M3.5.0/2,M10.5.0/3";
// Offset -5, summer -4: forward at midnight, back at 01:00.
constexpr const char* kMidnightSkip = "YST5YDT,M3.2.0/0,M11.1.0/1";
constexpr const char* kHalfHour = "ZST-5:30";

std::int64_t utc(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return static_cast<std::int64_t>(timegm(&fields)) * 1000 + ms;
}

struct SlotCase {
    const char* name;
    const char* tz;
    std::int64_t instant;
    std::optional<std::int64_t> cutover;
    std::int64_t start;
    std::int64_t end;
};

TEST(SlotClock, BoundsAcrossZonesClockChangesAndTheCutOver) {
    const std::int64_t afternoon = utc(2026, 5, 4, 14, 37, 12, 345);
    const std::int64_t cutover = utc(2026, 5, 4, 15, 0);
    const SlotCase cases[] = {
        {"ten minutes without a cut-over", "UTC0", afternoon, std::nullopt, utc(2026, 5, 4, 14, 30),
         utc(2026, 5, 4, 14, 40)},
        {"thirty minutes before the cut-over", "UTC0", afternoon, cutover, utc(2026, 5, 4, 14, 30), cutover},
        {"the cut-over itself starts a ten-minute slot", "UTC0", cutover, cutover, cutover, cutover + 600'000},
        {"one ms before the cut-over", "UTC0", cutover - 1, cutover, utc(2026, 5, 4, 14, 30), cutover},
        {"a boundary starts its own slot", "UTC0", utc(2026, 5, 4, 14, 40), std::nullopt, utc(2026, 5, 4, 14, 40),
         utc(2026, 5, 4, 14, 50)},
        {"before 1970 floors downwards", "UTC0", -1, std::nullopt, -600'000, 0},
        {"half-hour zone follows the wall clock", kHalfHour, utc(2026, 5, 4, 9, 7), std::nullopt, utc(2026, 5, 4, 9, 0),
         utc(2026, 5, 4, 9, 10)},
        // 01:55 local, just before clocks skip from 02:00 to 03:00: ten real minutes, to 03:00.
        {"slot before the skipped hour", kCentral, utc(2026, 3, 29, 0, 55), std::nullopt, utc(2026, 3, 29, 0, 50),
         utc(2026, 3, 29, 1, 0)},
        {"slot after the skipped hour", kCentral, utc(2026, 3, 29, 1, 2), std::nullopt, utc(2026, 3, 29, 1, 0),
         utc(2026, 3, 29, 1, 10)},
        // 02:15 local occurs twice; each pass lies in 02:10-02:20 of its own pass (UTC fallback).
        {"first pass of the repeated hour", kCentral, utc(2026, 10, 25, 0, 15), std::nullopt, utc(2026, 10, 25, 0, 10),
         utc(2026, 10, 25, 0, 20)},
        {"second pass of the repeated hour", kCentral, utc(2026, 10, 25, 1, 15), std::nullopt, utc(2026, 10, 25, 1, 10),
         utc(2026, 10, 25, 1, 20)},
        {"largest instant", "UTC0", kMax, std::nullopt, 9'223'372'036'854'600'000, kMax},
    };
    for (const SlotCase& c : cases) {
        ScopedEnvironment tz({{"TZ", c.tz}});
        EXPECT_EQ(slot_bounds_for(c.instant, c.cutover), std::make_pair(c.start, c.end)) << c.name;
    }
}

TEST(SlotClock, HalfHourSlotOfTheLargestInstantTakesTheFallback) {
    ScopedEnvironment tz({{"TZ", "UTC0"}});
    EXPECT_EQ(slot_start_for_duration(kMax, kHalfHourSlotMs), 9'223'372'036'854'000'000);
}

struct DayCase {
    const char* name;
    const char* tz;
    std::int64_t instant;
    const char* key;
    std::int64_t start;
    std::int64_t end;
};

TEST(SlotClock, LocalDaysAndTheirBounds) {
    const DayCase cases[] = {
        {"plain day", "UTC0", utc(2026, 5, 4, 14, 37), "2026-05-04", utc(2026, 5, 4, 0, 0), utc(2026, 5, 5, 0, 0)},
        {"23-hour day", kCentral, utc(2026, 3, 29, 12, 0), "2026-03-29", utc(2026, 3, 28, 23, 0),
         utc(2026, 3, 29, 22, 0)},
        {"25-hour day", kCentral, utc(2026, 10, 25, 12, 0), "2026-10-25", utc(2026, 10, 24, 22, 0),
         utc(2026, 10, 25, 23, 0)},
        {"day whose midnight is skipped starts at 01:00", kMidnightSkip, utc(2026, 3, 8, 12, 0), "2026-03-08",
         utc(2026, 3, 8, 5, 0), utc(2026, 3, 9, 4, 0)},
        {"the day before it ends there", kMidnightSkip, utc(2026, 3, 7, 12, 0), "2026-03-07", utc(2026, 3, 7, 5, 0),
         utc(2026, 3, 8, 5, 0)},
        {"year beyond 9999 is signed", "UTC0", 253'402'300'800'000, "+10000-01-01", 253'402'300'800'000,
         253'402'300'800'000 + 86'400'000},
        {"largest instant is outside the calendar", "UTC0", kMax, "unknown", 9'223'372'036'828'800'000, kMax},
    };
    for (const DayCase& c : cases) {
        ScopedEnvironment tz({{"TZ", c.tz}});
        EXPECT_EQ(local_day_for(c.instant), c.key) << c.name;
        EXPECT_EQ(local_day_bounds(c.instant), std::make_pair(c.start, c.end)) << c.name;
    }
}

TEST(SlotClock, ClockLabels) {
    ScopedEnvironment tz({{"TZ", kCentral}});
    EXPECT_EQ(hhmm(utc(2026, 5, 4, 7, 5)), "09:05");
    EXPECT_EQ(slot_clock_label(utc(2026, 1, 4, 23, 59)), "00:59");
    EXPECT_EQ(hhmm(kMax), "??:??");
}

TEST(SlotClock, MidnightOfASkippedDateIsOneOClock) {
    ScopedEnvironment tz({{"TZ", kMidnightSkip}});
    EXPECT_EQ(local_midnight_ms({2026, 3, 8}), utc(2026, 3, 8, 5, 0));
    EXPECT_EQ(local_midnight_ms({2026, 3, 9}), utc(2026, 3, 9, 4, 0));
}

}  // namespace
}  // namespace vantorel::store
