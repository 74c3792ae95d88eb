// Local times and local days under real zone rules, with gaps and repeats (TZ per case).
#include "vantorel/common/local_time.hpp"
#include "vantorel/test_support/scoped_time_zone.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace vantorel::common {
namespace {

using test_support::ScopedTimeZone;

constexpr std::int64_t kHourMs = 3'600'000;

LocalDateTime at(std::int32_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour = 0,
                 std::uint8_t minute = 0, std::uint8_t second = 0, std::uint32_t nanosecond = 0) {
    return {year, month, day, hour, minute, second, nanosecond};
}

TEST(LocalTimeTest, ResolveLocalMs) {
    const struct {
        const char* zone;
        LocalDateTime local;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"UTC", at(1970, 1, 1), 0},
        {"UTC", at(2024, 2, 29, 12, 34, 56, 789'999'999), 1709210096789},
        {"UTC", at(1969, 12, 31, 23, 59, 59, 999'000'000), -1},
        {"UTC", at(2023, 2, 29), std::nullopt},
        {"UTC", at(2023, 4, 31), std::nullopt},
        {"UTC", at(2023, 1, 1, 24), std::nullopt},
        {"UTC", at(2023, 1, 1, 0, 0, 0, 1'000'000'000), std::nullopt},
        {"America/New_York", at(2024, 1, 15), 1705294800000},
        // Skipped hour when clocks go forward, repeated hour when they go back (first occurrence).
        {"America/New_York", at(2024, 3, 10, 2, 30), std::nullopt},
        {"America/New_York", at(2024, 3, 10, 3, 0), 1710054000000},
        {"America/New_York", at(2024, 11, 3, 1, 30), 1730611800000},
        {"America/Havana", at(2023, 3, 12), std::nullopt},
        {"America/Havana", at(2023, 11, 5, 0, 30), 1699158600000},
        {"Pacific/Apia", at(2011, 12, 30, 12), std::nullopt},
        {"Asia/Kolkata", at(2024, 6, 1, 5, 30), 1717200000000},
    };
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(resolve_local_ms(c.local), c.expected)
            << c.zone << " " << c.local.year << "-" << int(c.local.month) << "-" << int(c.local.day) << " "
            << int(c.local.hour) << ":" << int(c.local.minute);
    }
}

TEST(LocalTimeTest, LocalDateTimeOfAnInstant) {
    const struct {
        const char* zone;
        std::int64_t ms;
        LocalDateTime expected;
    } cases[] = {
        {"UTC", -1, at(1969, 12, 31, 23, 59, 59, 999'000'000)},
        {"America/New_York", 1730611800000, at(2024, 11, 3, 1, 30)},
        {"America/New_York", 1730611800000 + kHourMs, at(2024, 11, 3, 1, 30)},
        {"Asia/Kolkata", 1717200000123, at(2024, 6, 1, 5, 30, 0, 123'000'000)},
    };
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.zone);
        const auto local = local_date_time_of(c.ms);
        ASSERT_TRUE(local.has_value());
        EXPECT_EQ(*local, c.expected) << c.zone << " " << c.ms;
    }
}

TEST(LocalTimeTest, CalendarDayBounds) {
    const struct {
        const char* zone;
        std::int64_t ms;
        std::int64_t start;
        std::int64_t end;
    } cases[] = {
        {"UTC", 0, 0, 24 * kHourMs - 1},
        {"UTC", -1, -24 * kHourMs, -1},
        // Exactly local midnight starts its day; one millisecond earlier ends the previous one.
        {"America/New_York", 1705294800000, 1705294800000, 1705381200000 - 1},
        {"America/New_York", 1705294800000 - 1, 1705208400000, 1705294800000 - 1},
        // 23-hour and 25-hour days.
        {"America/New_York", 1710086400000, 1710046800000, 1710129600000 - 1},
        {"America/New_York", 1730653200000, 1730606400000, 1730696400000 - 1},
        // Midnight skipped (clocks go from 00:00 to 01:00): that day starts at 01:00, the day
        // before ends just before it.
        {"America/Havana", 1678636800000, 1678597200000, 1678680000000 - 1},
        {"America/Havana", 1678554000000, 1678510800000, 1678597200000 - 1},
        // Midnight repeated: the day starts at its first occurrence.
        {"America/Havana", 1699158600000 + kHourMs, 1699156800000, 1699246800000 - 1},
        {"America/Havana", 1699113600000, 1699070400000, 1699156800000 - 1},
        // A whole day skipped: the day before it ends where the day after it starts.
        {"Pacific/Apia", 1325196000000, 1325152800000, 1325239200000 - 1},
        {"Pacific/Apia", 1325282400000, 1325239200000, 1325325600000 - 1},
    };
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.zone);
        const auto [start, end] = local_calendar_day_bounds_ms(c.ms);
        EXPECT_EQ(start, c.start) << c.zone << " " << c.ms;
        EXPECT_EQ(end, c.end) << c.zone << " " << c.ms;
    }
}

TEST(LocalTimeTest, BoundsNeverInvertAtTheEdgesOfTheRange) {
    ScopedTimeZone zone("Europe/Berlin");
    for (const std::int64_t ms : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        const auto [start, end] = local_calendar_day_bounds_ms(ms);
        EXPECT_LE(start, end);
    }
}

}  // namespace
}  // namespace vantorel::common
