// One lot of merging of the full-text index's segments, shared by the index's upkeep and by the
// merge a clearing of many rows owes. Blocking; the caller holds the writer for the one lot.
#pragma once

#include <cstdint>

#include "vantorel/store/core/database.hpp"
#include "vantorel/store/core/store_error.hpp"

namespace vantorel::store {

// The pages of index one lot of merging writes at most: a lot holds the writer for a few tenths
// of a second at a year of recording, so a recording never waits for more.
inline constexpr std::int64_t kFullTextMergeLotPages = 500;

// What a lot merges: every segment of the index into one, or the segments of a level holding two
// or more (the index's `usermerge`, Vault::open), or the rest of a merge a lot began.
enum class FullTextMerge { WholeIndex, CrowdedLevel };

// Whether the lot merged anything: none once a merge of the whole index is through, or, for a
// crowded level, once every level holds at most one segment.
StoreResult<bool> merge_full_text_lot(Database& db, FullTextMerge merge);

}  // namespace vantorel::store
