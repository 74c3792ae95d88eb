#include "vantorel/store/components/activity_span_cache.hpp"

#include <algorithm>

namespace vantorel::store {

ActivitySpanCache::Lookup ActivitySpanCache::find(const Range& range) const {
    common::LockGuard lock(mutex_);
    const auto found = std::ranges::find(folds_, range, &std::pair<Range, Progress>::first);
    return {found == folds_.end() ? std::nullopt : std::optional<Progress>(found->second), generation_};
}

void ActivitySpanCache::store(const Range& range, Progress progress, std::uint64_t generation) {
    common::LockGuard lock(mutex_);
    if (generation != generation_) return;
    const auto found = std::ranges::find(folds_, range, &std::pair<Range, Progress>::first);
    if (found != folds_.end()) {
        found->second = std::move(progress);
        return;
    }
    if (folds_.size() >= kActivitySpanCacheCapacity) folds_.clear();
    folds_.emplace_back(range, std::move(progress));
}

void ActivitySpanCache::invalidate() noexcept {
    common::LockGuard lock(mutex_);
    folds_.clear();
    ++generation_;
}

void ActivitySpanCache::moment_written(std::int64_t captured_at_ms) noexcept {
    common::LockGuard lock(mutex_);
    // A moment after every moment a fold took is read by its next read; one at or before its
    // last may change what it folded.
    std::erase_if(folds_, [captured_at_ms](const std::pair<Range, Progress>& entry) {
        const auto& [range, progress] = entry;
        return progress.last && captured_at_ms >= range.from_ms && captured_at_ms <= progress.last->first;
    });
    ++generation_;
}

}  // namespace vantorel::store
