// The periods the three history-clearing scopes cover.
#include <cstdint>
#include <utility>

#include <gtest/gtest.h>

#include "vantorel/daemon/recall/history_clearing.hpp"
#include "vantorel/test_support/scoped_environment.hpp"

namespace vantorel::daemon {
namespace {

using protocol::HistoryScope;

TEST(HistoryRange, EachScopeCoversItsPeriod) {
    test_support::ScopedEnvironment zone{{"TZ", "Asia/Kolkata"}};
    const std::int64_t now = 1'700'000'000'000;  // 2023-11-15 03:43:20 in Kolkata
    const std::int64_t kolkata_midnight = 1'699'986'600'000;
    EXPECT_EQ(history_range(HistoryScope::LastHour, now), std::pair(now - 3'600'000, now));
    EXPECT_EQ(history_range(HistoryScope::Today, now), std::pair(kolkata_midnight, kolkata_midnight + 86'399'999));
    const std::pair<std::int64_t, std::int64_t> everything{0, now};
    EXPECT_EQ(history_range(HistoryScope::All, now), everything);
}

}  // namespace
}  // namespace vantorel::daemon
