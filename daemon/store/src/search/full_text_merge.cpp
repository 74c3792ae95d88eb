#include "search/full_text_merge.hpp"

#include "core/query.hpp"
#include "vantorel/common/try.hpp"

namespace vantorel::store {

StoreResult<bool> merge_full_text_lot(Database& db, FullTextMerge merge) {
    // A negative count asks for every segment to be merged into one, a positive one for a level
    // of at least `usermerge` segments or the rest of a merge under way.
    const std::int64_t pages = merge == FullTextMerge::WholeIndex ? -kFullTextMergeLotPages : kFullTextMergeLotPages;
    const std::int64_t before = db.total_changes();
    VANTOREL_TRY_VOID(execute(db, "INSERT INTO evidence_fts (evidence_fts, rank) VALUES ('merge', ?1)", pages));
    // A lot that merged anything wrote a page and the index's structure.
    return db.total_changes() - before >= 2;
}

}  // namespace vantorel::store
