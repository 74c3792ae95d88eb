#include "vantorel/common/ranked_mutex.hpp"

#include <bit>
#include <cstdio>
#include <cstdlib>

namespace vantorel::common {
namespace {

// One bit per rank this thread holds; kept only where the order is checked.
thread_local std::uint32_t ranks_held = 0;

std::uint32_t bit_of(std::uint8_t rank) noexcept {
    return std::uint32_t{1} << rank;
}

void expect_order(std::uint8_t rank) noexcept {
    // Holding the solitary bit blocks every rank below it; taking the solitary one needs none held.
    const bool kept = rank == RankedMutex::kSolitary ? ranks_held == 0 : (ranks_held >> rank) == 0;
    if (kept) return;
    const int highest = 31 - std::countl_zero(ranks_held);
    std::fprintf(stderr, "lock order broken: rank %d taken while rank %d is held\n", rank, highest);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

bool lock_order_checked() noexcept {
#if defined(VANTOREL_CHECK_LOCK_ORDER)
    return true;
#else
    return false;
#endif
}

void RankedMutex::lock() {
    if (lock_order_checked()) expect_order(rank_);
    mutex_.lock();
    if (lock_order_checked()) ranks_held |= bit_of(rank_);
}

void RankedMutex::unlock() noexcept {
    if (lock_order_checked()) ranks_held &= ~bit_of(rank_);
    mutex_.unlock();
}

}  // namespace vantorel::common
