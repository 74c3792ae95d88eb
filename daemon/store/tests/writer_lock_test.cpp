#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "vantorel/store/core/vault_core.hpp"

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
        std::atomic<bool> asked = false;
        std::atomic<bool> served = false;
        std::thread other([&] {
            asked = true;
            const std::lock_guard lock(writer);
            served = true;
        });
        while (!asked) std::this_thread::yield();
        // Long enough for the other thread to be waiting on the lock, not merely started.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
