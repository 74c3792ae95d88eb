// The capture times of the history clearings under way: withheld from every read until their
// clearing is through. A clearing of a month at a year of recording takes minutes, and one cut
// short is finished while the daemon already answers, so what it was asked to remove must not
// show meanwhile. Each range mirrors a clearing kept in the vault (from its start to its end).
// Threading: safe from any thread; never blocks on the vault.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "vantorel/common/mutex.hpp"
#include "vantorel/common/thread_annotations.hpp"

namespace vantorel::store {

class WithheldRanges {
public:
    // Withholds [from_ms, to_ms]; a clearing kept again from the same start keeps the later end.
    void withhold(std::int64_t from_ms, std::int64_t to_ms);
    // The clearing from `from_ms` is through up to `to_ms`: its range shows again unless it was
    // kept with a later end.
    void release(std::int64_t from_ms, std::int64_t to_ms);

    bool any() const { return any_.load(std::memory_order_acquire); }
    // How many releases there were so far: a read that leaves the ranges out of what it found
    // at its end reads again when this changed while it ran, as its snapshot may then hold rows of
    // a range no longer withheld.
    std::uint64_t releases() const { return releases_.load(std::memory_order_acquire); }
    // Whether something captured at `at_ms` is withheld.
    bool covers(std::int64_t at_ms) const { return overlaps(at_ms, at_ms); }
    // Whether [from_ms, to_ms] (both included) reaches into a withheld range.
    bool overlaps(std::int64_t from_ms, std::int64_t to_ms) const;

    // A condition that holds for every row whose span from the column `from_column` to
    // `to_column` reaches into a withheld range, "0" while nothing is withheld. The ranges are
    // written in as numbers.
    std::string sql_reaching_in(std::string_view from_column, std::string_view to_column) const;
    // The same to append to a WHERE clause that leaves those rows out: " AND NOT (...)", or
    // nothing at all while nothing is withheld.
    std::string sql_leaving_out(std::string_view from_column, std::string_view to_column) const;
    std::string sql_leaving_out(std::string_view column) const { return sql_leaving_out(column, column); }

private:
    mutable common::Mutex mutex_;
    std::map<std::int64_t, std::int64_t> ranges_ GUARDED_BY(mutex_);  // start to end
    std::atomic<bool> any_{false};
    std::atomic<std::uint64_t> releases_{0};
};

}  // namespace vantorel::store
