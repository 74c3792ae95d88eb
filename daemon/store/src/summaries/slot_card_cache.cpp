#include "vantorel/store/summaries/slot_card_cache.hpp"

namespace vantorel::store {

SlotCardCache::Lookup SlotCardCache::find(std::int64_t slot_start_ms) const {
    common::LockGuard lock(mutex_);
    const auto found = cards_.find(slot_start_ms);
    return {found == cards_.end() ? std::nullopt : std::optional<SlotCard>(found->second), generation_};
}

void SlotCardCache::store(std::int64_t slot_start_ms, const SlotCard& card, std::uint64_t generation) {
    common::LockGuard lock(mutex_);
    if (generation != generation_) return;
    if (cards_.size() >= kSlotCardCacheCapacity) cards_.clear();
    cards_.insert_or_assign(slot_start_ms, card);
}

void SlotCardCache::flush() noexcept {
    common::LockGuard lock(mutex_);
    cards_.clear();
    ++generation_;
}

std::size_t SlotCardCache::size() const {
    common::LockGuard lock(mutex_);
    return cards_.size();
}

}  // namespace vantorel::store
