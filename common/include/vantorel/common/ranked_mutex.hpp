// A mutex with a place in a lock order. A thread takes a ranked mutex only while every ranked
// mutex it holds has a lower rank, and a solitary one only while it holds none (and no other
// while it holds that one). Builds with the lock-order check (`VANTOREL_CHECKS`) abort with the
// two ranks when a thread breaks the order, before it can deadlock; other builds only lock.
// Take it with the locks of vantorel/common/mutex.hpp, so that clang's thread-safety analysis
// sees what it guards; not recursive.
#pragma once

#include "vantorel/common/thread_annotations.hpp"

#include <cstdint>
#include <mutex>

namespace vantorel::common {

class CAPABILITY("mutex") RankedMutex {
public:
    // The rank of a mutex that is never held together with another.
    static constexpr std::uint8_t kSolitary = 31;

    // `rank` from 0 to 30, or kSolitary.
    explicit RankedMutex(std::uint8_t rank) noexcept : rank_(rank) {}
    RankedMutex(const RankedMutex&) = delete;
    RankedMutex& operator=(const RankedMutex&) = delete;

    void lock() ACQUIRE();
    void unlock() noexcept RELEASE();

private:
    std::mutex mutex_;
    std::uint8_t rank_;
};

// Whether this build aborts on a broken lock order.
[[nodiscard]] bool lock_order_checked() noexcept;

}  // namespace vantorel::common
