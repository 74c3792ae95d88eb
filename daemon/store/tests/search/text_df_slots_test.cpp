#include "vantorel/store/search/text_df_slots.hpp"
#include "vantorel/test_support/scoped_time_zone.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace vantorel::store {
namespace {

using test_support::ScopedTimeZone;

constexpr std::int64_t kMinute = 60'000;

// Counts every slot from `position` up to the current slot, as the maintainer's runs would.
std::vector<TextDfSlot> count_all(std::int64_t position, std::int64_t current, std::optional<std::int64_t> cutover) {
    std::vector<TextDfSlot> slots;
    while (const auto slot = next_text_df_slot(position, current, cutover)) {
        if (slot->start_ms < position) {
            ADD_FAILURE() << "slot at " << slot->start_ms << " starts before the position " << position;
            break;
        }
        slots.push_back(*slot);
        position = slot->end_ms;
    }
    return slots;
}

TEST(TextDfSlots, FirstRunStartsFourteenDaysBackAndSkipsTheCurrentSlot) {
    const ScopedTimeZone utc("UTC");
    const std::int64_t now = 1'700'000'123'456;
    const std::int64_t current = text_df_current_slot_start(now, std::nullopt);
    EXPECT_EQ(current % (10 * kMinute), 0);
    const std::int64_t first = text_df_first_position(std::nullopt, current);
    EXPECT_EQ(first, current - kTextDfWindowMs);
    EXPECT_EQ(text_df_first_position(current - kMinute * 10, current), current - kMinute * 10);
    EXPECT_EQ(text_df_first_position(0, current), first);
    const auto slots = count_all(first, current, std::nullopt);
    ASSERT_EQ(slots.size(), 14U * 24 * 6);
    EXPECT_EQ(slots.front(), (TextDfSlot{first, first + 10 * kMinute}));
    EXPECT_EQ(slots.back().end_ms, current);
    EXPECT_EQ(text_df_first_position(std::nullopt, std::numeric_limits<std::int64_t>::min() + 5),
              std::numeric_limits<std::int64_t>::min());
}

TEST(TextDfSlots, HalfHourSlotsBeforeTheCutOver) {
    const ScopedTimeZone utc("UTC");
    const std::int64_t base = 1'699'999'200'000;  // on the half-hour grid
    const std::int64_t cutover = base + 40 * kMinute;
    const auto slots = count_all(base, base + 80 * kMinute, cutover);
    EXPECT_EQ(slots, (std::vector<TextDfSlot>{{base, base + 30 * kMinute},
                                              {base + 30 * kMinute, base + 60 * kMinute},
                                              {base + 60 * kMinute, base + 70 * kMinute},
                                              {base + 70 * kMinute, base + 80 * kMinute}}));
    // A watermark off the half-hour grid resumes where it stands, never before.
    const auto resumed = next_text_df_slot(base + 10 * kMinute, base + 80 * kMinute, cutover);
    EXPECT_EQ(resumed, (TextDfSlot{base + 10 * kMinute, base + 30 * kMinute}));
}

TEST(TextDfSlots, RepeatedLocalHourNeverMovesBack) {
    const ScopedTimeZone berlin("Europe/Berlin");
    // 2023-10-29: 03:00 CEST falls back to 02:00 CET. 00:00 UTC is 02:00 CEST.
    const std::int64_t first_two_am = 1'698'537'600'000;
    const std::int64_t second_two_am = first_two_am + 60 * kMinute;
    const auto slots = count_all(first_two_am, second_two_am + 60 * kMinute, std::nullopt);
    ASSERT_EQ(slots.size(), 12U);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        EXPECT_EQ(slots[i].start_ms, first_two_am + static_cast<std::int64_t>(i) * 10 * kMinute) << i;
        EXPECT_EQ(slots[i].end_ms - slots[i].start_ms, 10 * kMinute) << i;
    }
}

}  // namespace
}  // namespace vantorel::store
