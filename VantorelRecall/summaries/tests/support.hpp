// Fixtures shared by the summaries tests: instants from UTC readings, zones by name, slots.
#pragma once

#include <ctime>
#include <gtest/gtest.h>

#include "vantorel/summaries/summary_records.hpp"
#include "vantorel/summaries/time_zone.hpp"

namespace vantorel::summaries::testing {

inline std::int64_t utcMs(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0) {
    std::tm reading{};
    reading.tm_year = year - 1900;
    reading.tm_mon = month - 1;
    reading.tm_mday = day;
    reading.tm_hour = hour;
    reading.tm_min = minute;
    reading.tm_sec = second;
    return static_cast<std::int64_t>(::timegm(&reading)) * 1000 + ms;
}

inline TimeZone zone(std::string_view name) {
    auto found = TimeZone::named(name);
    EXPECT_TRUE(found) << name;
    return found.value_or(*TimeZone::named("UTC"));
}

inline DaySlotSummary slotAt(std::int64_t startMs, std::int64_t lengthMs = 600000,
                             SlotSummaryState state = SlotSummaryState::Degraded) {
    DaySlotSummary slot;
    slot.slot_start_ms = startMs;
    slot.slot_end_ms = startMs + lengthMs;
    slot.state = state;
    return slot;
}

}  // namespace vantorel::summaries::testing
