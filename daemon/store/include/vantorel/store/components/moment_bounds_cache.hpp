// The capture times of the vault's first and last moments, kept between reads: every chat turn
// asks for them before the model is called, and the agent's tools check their ranges against
// them. A moment stored widens what is kept; deletions drop it. Every change raises a generation,
// and bounds are kept only under the generation their read began in, so a read that overlapped a
// change never reaches the cache.
// Threading: safe from any thread; one lock, held only for a lookup, a store or a change.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "vantorel/common/mutex.hpp"
#include "vantorel/store/core/derived_caches.hpp"

namespace vantorel::store {

class MomentBoundsCache final : public DerivedCaches {
public:
    // None for a vault without moments.
    using Bounds = std::optional<std::pair<std::int64_t, std::int64_t>>;
    struct Lookup {
        std::optional<Bounds> kept;
        std::uint64_t generation = 0;  // hand back to store()
    };

    // Taken before the read's first statement.
    [[nodiscard]] Lookup find() const;
    // Kept only while nothing changed since the lookup that gave `generation`.
    void store(Bounds bounds, std::uint64_t generation);
    void invalidate() noexcept override;
    void moment_written(std::int64_t captured_at_ms) noexcept override;

private:
    mutable common::Mutex mutex_;
    std::optional<Bounds> kept_ GUARDED_BY(mutex_);
    std::uint64_t generation_ GUARDED_BY(mutex_) = 0;  // raised by every change
};

}  // namespace vantorel::store
