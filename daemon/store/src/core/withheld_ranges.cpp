#include "vantorel/store/core/withheld_ranges.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vantorel::store {

void WithheldRanges::withhold(std::int64_t from_ms, std::int64_t to_ms) {
    if (to_ms < from_ms) return;
    const common::LockGuard lock(mutex_);
    auto [range, added] = ranges_.try_emplace(from_ms, to_ms);
    if (!added) range->second = std::max(range->second, to_ms);
    any_.store(true, std::memory_order_release);
}

void WithheldRanges::release(std::int64_t from_ms, std::int64_t to_ms) {
    const common::LockGuard lock(mutex_);
    // Counted before the range goes: whoever finds it gone finds the count moved too.
    releases_.fetch_add(1, std::memory_order_acq_rel);
    const auto range = ranges_.find(from_ms);
    if (range != ranges_.end() && range->second <= to_ms) ranges_.erase(range);
    any_.store(!ranges_.empty(), std::memory_order_release);
}

bool WithheldRanges::overlaps(std::int64_t from_ms, std::int64_t to_ms) const {
    if (!any()) return false;
    const common::LockGuard lock(mutex_);
    return std::ranges::any_of(ranges_,
                               [&](const auto& range) { return from_ms <= range.second && to_ms >= range.first; });
}

std::string WithheldRanges::sql_reaching_in(std::string_view from_column, std::string_view to_column) const {
    if (!any()) return "0";
    const common::LockGuard lock(mutex_);
    if (ranges_.empty()) return "0";
    std::string sql = "(";
    for (const auto& [start, end] : ranges_) {
        if (sql.size() > 1) sql += " OR ";
        sql += fmt::format("({} <= {} AND {} >= {})", from_column, end, to_column, start);
    }
    return sql + ")";
}

std::string WithheldRanges::sql_leaving_out(std::string_view from_column, std::string_view to_column) const {
    if (!any()) return {};
    return " AND NOT " + sql_reaching_in(from_column, to_column);
}

}  // namespace vantorel::store
