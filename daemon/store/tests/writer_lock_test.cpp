#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "vantorel/store/core/vault_core.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/proc_readings.hpp"

namespace vantorel::store {
namespace {

// Work in steps takes the writer again as soon as it lets go of it; whoever asked in between is
// served first, every time, so a recording is never kept waiting for all the steps.
TEST(WriterLockTest, AWaitingWriterIsServedBeforeTheStepThatReleasedItTakesItAgain) {
    QueuedMutex writer;
    std::atomic<int> served_between = 0;
    constexpr int kSteps = 20;
    std::unique_lock held(writer);
    for (int step = 0; step < kSteps; ++step) {
        std::atomic<pid_t> asking = 0;
        std::atomic<bool> served = false;
        std::thread other([&] {
            asking = static_cast<pid_t>(::gettid());
            const std::lock_guard lock(writer);
            served = true;
        });
        // The other thread waits on the lock, not merely started: nothing else puts it to sleep.
        EXPECT_TRUE(test_support::eventually([&] { return asking != 0 && test_support::own_thread_asleep(asking); }))
            << "the other thread never waited on the lock";
        held.unlock();
        held.lock();
        if (served) ++served_between;
        held.unlock();
        other.join();
        held.lock();
    }
    EXPECT_EQ(served_between, kSteps);
}

}  // namespace
}  // namespace vantorel::store
