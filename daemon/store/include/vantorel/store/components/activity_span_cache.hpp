// The folds of activity ranges that are read again and again while moments come in (today's,
// for the assistant), kept between reads so that the next read goes on from the last moment the
// fold took instead of from the range's start. At most four ranges, emptied whole when full.
// Deletions empty it; a moment written at or before a fold's last moment drops that fold. Every
// change raises a generation, and a fold is kept only under the generation its read began in,
// so a read that overlapped a change never reaches the cache.
// Threading: safe from any thread; one lock, held only for a lookup, a store or a change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vantorel/common/mutex.hpp"
#include "vantorel/store/activity/activity_spans.hpp"
#include "vantorel/store/core/derived_caches.hpp"

namespace vantorel::store {

inline constexpr std::size_t kActivitySpanCacheCapacity = 4;

class ActivitySpanCache final : public DerivedCaches {
public:
    struct Range {
        std::int64_t from_ms = 0;
        std::int64_t to_ms = 0;
        std::uint64_t limit = 0;
        bool operator==(const Range&) const = default;
    };
    // A fold as far as it has read, and the last moment it took (time, id) in read order.
    struct Progress {
        ActivitySpanFold fold;
        std::optional<std::pair<std::int64_t, std::string>> last;
    };
    struct Lookup {
        std::optional<Progress> progress;
        std::uint64_t generation = 0;  // hand back to store()
    };

    // Taken before the read's first statement.
    [[nodiscard]] Lookup find(const Range& range) const;
    // Kept only while nothing changed since the lookup that gave `generation`.
    void store(const Range& range, Progress progress, std::uint64_t generation);
    void invalidate() noexcept override;
    void moment_written(std::int64_t captured_at_ms) noexcept override;

private:
    mutable common::Mutex mutex_;
    std::vector<std::pair<Range, Progress>> folds_ GUARDED_BY(mutex_);
    std::uint64_t generation_ GUARDED_BY(mutex_) = 0;  // raised by every change
};

}  // namespace vantorel::store
