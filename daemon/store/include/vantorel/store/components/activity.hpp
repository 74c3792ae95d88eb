// Activity over time: the moments of a range folded into spans of one application at one
// place, and idle spans opened and closed by the daemon with the idle time they cover.
// Threading: safe from any thread; every call blocks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/store/activity/activity_spans.hpp"
#include "vantorel/store/components/activity_span_cache.hpp"
#include "vantorel/store/core/store_error.hpp"

namespace vantorel::store {

class VaultCore;

class Activity {
public:
    explicit Activity(VaultCore& core);
    Activity(const Activity&) = delete;
    Activity& operator=(const Activity&) = delete;

    // The spans of the moments captured in [from_ms, to_ms], at most `limit` of them.
    StoreResult<std::vector<ActivitySpan>> spans(std::int64_t from_ms, std::int64_t to_ms, std::uint64_t limit);
    // The same spans, for a range read again as moments come in (today's): the fold is kept
    // between calls and each call reads only the moments after the last one it took.
    StoreResult<std::vector<ActivitySpan>> spans_kept(std::int64_t from_ms, std::int64_t to_ms, std::uint64_t limit);

    // The open idle span's id; a new span is created only when none is open.
    StoreResult<std::string> begin_idle_span(std::int64_t started_at_ms, std::string_view reason);
    // Returns how many open spans were closed.
    StoreResult<std::uint64_t> end_open_idle_spans(std::int64_t ended_at_ms);
    StoreResult<std::int64_t> idle_overlap_ms(std::int64_t from_ms, std::int64_t to_ms);

private:
    VaultCore& core_;
    ActivitySpanCache kept_;
};

}  // namespace vantorel::store
