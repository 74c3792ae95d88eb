#include "search/index_rows_of_range.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "core/query.hpp"
#include "vantorel/common/try.hpp"
#include "vantorel/store/core/schema.hpp"

namespace vantorel::store {

namespace {

// The evidence's sessions and sources, in the order of the index that starts with them: one step
// from each pair to the next, as few as the vault has pairs.
constexpr const char* kFirstPairSql =
    "SELECT session_id, source FROM text_evidence ORDER BY session_id, source LIMIT 1";
constexpr const char* kNextPairSql =
    "SELECT session_id, source FROM text_evidence WHERE (session_id, source) > (?1, ?2) "
    "ORDER BY session_id, source LIMIT 1";
constexpr const char* kIndexRowsSql =
    "SELECT c.id FROM text_evidence te JOIN evidence_fts_content c ON c.c0 = te.id "
    "WHERE te.session_id = ?1 AND te.source = ?2 AND te.started_at_ms BETWEEN ?3 AND ?4";

using Pair = std::pair<std::string, std::string>;

Pair read_pair(Statement& s) {
    return {s.text(0), s.text(1)};
}

}  // namespace

StoreResult<std::optional<IndexRowSpan>> index_rows_of_range(Database& db, CaptureRange range, std::size_t at_most) {
    VANTOREL_TRY(row_index, has_full_text_row_index(db));
    if (!row_index) return std::nullopt;
    VANTOREL_TRY(rows, db.prepare_cached(kIndexRowsSql));
    IndexRowSpan span;
    std::size_t seen = 0;
    VANTOREL_TRY(pair, query_first(db, Cached{kFirstPairSql}, read_pair));
    while (pair) {
        rows.reset();
        rows.bind_all(pair->first, pair->second, range.from_ms, range.to_ms);
        while (true) {
            VANTOREL_TRY(more, rows.step());
            if (!more) break;
            if (++seen > at_most) {
                rows.reset();
                return std::nullopt;
            }
            const std::int64_t rowid = rows.int64(0);
            span = seen == 1 ? IndexRowSpan{rowid, rowid}
                             : IndexRowSpan{std::min(span.first, rowid), std::max(span.last, rowid)};
        }
        rows.reset();
        VANTOREL_TRY(next, query_first(db, Cached{kNextPairSql}, read_pair, pair->first, pair->second));
        pair = std::move(next);
    }
    return span;
}

}  // namespace vantorel::store
