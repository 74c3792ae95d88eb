#include "vantorel/store/components/moment_bounds_cache.hpp"

#include <algorithm>

namespace vantorel::store {

MomentBoundsCache::Lookup MomentBoundsCache::find() const {
    common::LockGuard lock(mutex_);
    return {kept_, generation_};
}

void MomentBoundsCache::store(Bounds bounds, std::uint64_t generation) {
    common::LockGuard lock(mutex_);
    if (generation == generation_) kept_ = bounds;
}

void MomentBoundsCache::invalidate() noexcept {
    common::LockGuard lock(mutex_);
    kept_.reset();
    ++generation_;
}

void MomentBoundsCache::moment_written(std::int64_t captured_at_ms) noexcept {
    common::LockGuard lock(mutex_);
    // The moment is stored already: kept bounds that miss it only need to reach it.
    if (kept_) {
        Bounds& bounds = *kept_;
        bounds = bounds ? std::pair{std::min(bounds->first, captured_at_ms), std::max(bounds->second, captured_at_ms)}
                        : std::pair{captured_at_ms, captured_at_ms};
    }
    ++generation_;
}

}  // namespace vantorel::store
