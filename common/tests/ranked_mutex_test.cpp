#include "vantorel/common/ranked_mutex.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace vantorel::common {
namespace {

TEST(RankedMutexTest, NestingUpTheRanksAndTakingAgainAfterReleaseIsKept) {
    RankedMutex first(1);
    RankedMutex second(2);
    RankedMutex third(3);
    RankedMutex alone(RankedMutex::kSolitary);
    for (int round = 0; round < 2; ++round) {
        std::lock_guard a(first);
        {
            std::lock_guard b(second);
            std::lock_guard c(third);
        }
        std::lock_guard c(third);
    }
    { std::lock_guard only(alone); }
    std::lock_guard after(first);
    // Each thread keeps its own order: another thread may take what this one holds below.
    std::thread other([&] { std::lock_guard b(second); });
    other.join();
}

struct BrokenOrder {
    const char* name;
    std::uint8_t held;
    std::uint8_t taken;
    const char* message;
};

class RankedMutexOrderTest : public ::testing::TestWithParam<BrokenOrder> {};

TEST_P(RankedMutexOrderTest, ABrokenOrderAbortsWithBothRanks) {
    if (!lock_order_checked()) GTEST_SKIP() << "this build does not check the lock order";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BrokenOrder& order = GetParam();
    const auto take_out_of_order = [&order] {
        RankedMutex held(order.held);
        RankedMutex taken(order.taken);
        std::lock_guard first(held);
        std::lock_guard second(taken);
    };
    EXPECT_DEATH(take_out_of_order(), order.message);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, RankedMutexOrderTest,
    ::testing::Values(BrokenOrder{"LowerAfterHigher", 3, 1, "lock order broken: rank 1 taken while rank 3 is held"},
                      BrokenOrder{"SameRankTwice", 2, 2, "rank 2 taken while rank 2 is held"},
                      BrokenOrder{"SolitaryUnderAnother", 1, RankedMutex::kSolitary, "rank 31 taken while rank 1"},
                      BrokenOrder{"AnotherUnderSolitary", RankedMutex::kSolitary, 30, "rank 30 taken while rank 31"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel::common
