// The vault's in-memory cache of settled slots' fact cards (slots that ended two hours ago or
// more), at most 96 of them, emptied whole when full. Every flush raises a generation, and a
// card is only stored under the generation its build started in, so a card built while
// moments were being deleted never reaches the cache.
// Threading: safe from any thread; one lock, held only for a lookup, a store or a flush.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "vantorel/common/mutex.hpp"
#include "vantorel/store/core/derived_caches.hpp"
#include "vantorel/store/summaries/slot_card_records.hpp"

namespace vantorel::store {

inline constexpr std::size_t kSlotCardCacheCapacity = 96;
inline constexpr std::int64_t kSlotSettledAfterMs = 7'200'000;

class SlotCardCache final : public DerivedCaches {
public:
    struct Lookup {
        std::optional<SlotCard> card;
        std::uint64_t generation = 0;  // hand back to store()
    };

    [[nodiscard]] Lookup find(std::int64_t slot_start_ms) const;
    // Stored only while no flush happened since the lookup that gave `generation`.
    void store(std::int64_t slot_start_ms, const SlotCard& card, std::uint64_t generation);
    void flush() noexcept;
    void invalidate() noexcept override { flush(); }

    [[nodiscard]] std::size_t size() const;

private:
    mutable common::Mutex mutex_;
    std::unordered_map<std::int64_t, SlotCard> cards_ GUARDED_BY(mutex_);
    std::uint64_t generation_ GUARDED_BY(mutex_) = 0;  // raised by every flush
};

}  // namespace vantorel::store
