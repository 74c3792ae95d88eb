#include "vantorel/common/clock.hpp"

#include <chrono>
#include <cstdint>

#include <gtest/gtest.h>

namespace vantorel::common {
namespace {

TEST(Clock, EpochMillisecondsTruncateAndClampAtBothEnds) {
    using namespace std::chrono;
    const struct {
        system_clock::time_point time;
        std::int64_t ms;
    } cases[] = {
        {system_clock::time_point(milliseconds(1'700'000'000'123)), 1'700'000'000'123},
        {system_clock::time_point(nanoseconds(1'999'999)), 1},
        {system_clock::time_point(-seconds(5)), 0},
        {system_clock::time_point::max(), system_clock::time_point::max().time_since_epoch().count() / 1'000'000},
    };
    for (const auto& c : cases) EXPECT_EQ(to_epoch_ms(c.time), c.ms);
    EXPECT_GT(now_ms(), 1'700'000'000'000);
}

}  // namespace
}  // namespace vantorel::common
