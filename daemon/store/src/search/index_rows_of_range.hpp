// Where the full-text rows of a range's evidence lie in the index: a search for a frequent word
// in a short range ranks only the index rows from the first of them to the last (the index seeks
// there) instead of every match of the vault, most of which lie outside the range.
// Threading: as the connection's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "vantorel/store/core/database.hpp"
#include "vantorel/store/search/search_index.hpp"

namespace vantorel::store {

// Index rowids from `first` to `last`, both included; empty when `last` < `first`.
struct IndexRowSpan {
    std::int64_t first = 0;
    std::int64_t last = -1;
    [[nodiscard]] bool empty() const { return last < first; }
};

// The span of the full-text rows of the evidence started in `range`, read from the evidence's
// (session, source, start) index one session and source at a time and from the index on the
// full-text table's rows; none when the range holds more than `at_most` evidence rows or the
// vault has no index on the full-text table's rows.
StoreResult<std::optional<IndexRowSpan>> index_rows_of_range(Database& db, CaptureRange range, std::size_t at_most);

}  // namespace vantorel::store
