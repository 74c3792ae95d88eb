#include "vantorel/common/mutex.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace vantorel::common {
namespace {

struct Box {
    Mutex mutex;
    ConditionVariable changed;
    int value GUARDED_BY(mutex) = 0;
};

TEST(ConditionVariableTest, AWaitSeesTheChangeAndLeavesTheLockHeldByItsOwner) {
    Box box;
    std::thread setter([&] {
        {
            LockGuard lock(box.mutex);
            box.value = 1;
        }
        box.changed.notify_all();
    });
    {
        UniqueLock lock(box.mutex);
        box.changed.wait(lock, [&]() REQUIRES(box.mutex) { return box.value == 1; });
        // A wait that times out still hands the lock back held.
        EXPECT_FALSE(box.changed.wait_for(lock, std::chrono::milliseconds(1),
                                          [&]() REQUIRES(box.mutex) { return box.value == 2; }));
        box.value = 2;
    }
    setter.join();
    // Released once by the lock above: another thread takes it.
    std::thread reader([&] {
        LockGuard lock(box.mutex);
        EXPECT_EQ(box.value, 2);
    });
    reader.join();
}

TEST(ConditionVariableTest, APredicateThatThrowsLeavesTheMutexReleasedOnce) {
    Box box;
    EXPECT_THROW(
        {
            UniqueLock lock(box.mutex);
            box.changed.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::seconds(5),
                                   []() -> bool { throw std::runtime_error("predicate"); });
        },
        std::runtime_error);
    UniqueLock again(box.mutex);
    again.unlock();
    LockGuard last(box.mutex);
}

}  // namespace
}  // namespace vantorel::common
