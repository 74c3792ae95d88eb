#include <QtCore/QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "vantorel/shell/background_pool.hpp"

namespace vantorel::shell {
namespace {

TEST(BackgroundPool, TheApplicationsEndWaitsForTheJobsInHand) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a process of its own, as the application ends there for good.
    EXPECT_EXIT(
        {
            std::atomic<bool> started = false;
            std::atomic<bool> finished = false;
            BackgroundPool::endingWithTheApplication().start([&] {
                started = true;
                started.notify_one();
                // Still in hand when the application ends.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                finished = true;
            });
            started.wait(false);
            delete QCoreApplication::instance();
            std::_Exit(finished ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vantorel::shell
