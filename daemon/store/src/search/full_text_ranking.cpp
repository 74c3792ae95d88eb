#include "search/full_text_ranking.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <tuple>

#include "core/query.hpp"
#include "search/evidence_hits.hpp"
#include "search/index_rows_of_range.hpp"
#include "vantorel/common/try.hpp"

namespace vantorel::store {

namespace {

// bm25 needs only the index, its stored column sizes and the rowid: no evidence row and no stored
// text is read here. The sizes come in through the join, read in rowid order alongside the
// matches (see evidence_bm25.hpp). Only the rows from ?2 to ?3 are ranked: the index seeks to the
// first and stops after the last.
constexpr const char* kIndexRanksSql =
    "SELECT evidence_fts.rowid, evidence_bm25(evidence_fts, d.sz) FROM evidence_fts "
    "LEFT JOIN evidence_fts_docsize d ON d.id = evidence_fts.rowid WHERE evidence_fts MATCH ?1 "
    "AND evidence_fts.rowid BETWEEN ?2 AND ?3";

// Whether an expression matches at least ?2 index rows, read no further than that.
constexpr const char* kMatchesAtLeastSql =
    "SELECT COUNT(*) FROM (SELECT 1 FROM evidence_fts WHERE evidence_fts MATCH ?1 LIMIT ?2)";

// The evidence id of an index row is read from the index's own content table (column c0 is
// `evidence_id`): a lookup through the full-text table itself opens every segment of the index
// again, which on a large vault costs more than the rest of a rare term's search. The evidence
// row's own rowid comes with it, so that reading the hit later looks the row up once, not through
// the id's index again.
constexpr const char* kOrderKeysSql =
    "SELECT te.started_at_ms, te.id, te.rowid FROM evidence_fts_content c JOIN text_evidence te ON te.id = c.c0 "
    "WHERE c.id = ?1";

constexpr const char* kHitSql = "SELECT " VANTOREL_EVIDENCE_HIT_COLUMNS " FROM text_evidence te WHERE te.rowid = ?1";

// The reference form: every match joined with its evidence row and sorted. Used when an index
// row has lost its evidence, which the cheap form cannot rank past.
#define VANTOREL_ONE_STATEMENT_SQL(RANGE)                                                               \
    "SELECT " VANTOREL_EVIDENCE_HIT_COLUMNS                                                             \
    ", bm25(evidence_fts) FROM evidence_fts JOIN text_evidence te ON te.id = evidence_fts.evidence_id " \
    "WHERE evidence_fts MATCH ?1" RANGE " ORDER BY bm25(evidence_fts), te.started_at_ms DESC, te.id ASC LIMIT ?2"
constexpr const char* kOneStatementSql = VANTOREL_ONE_STATEMENT_SQL("");
constexpr const char* kRangeSql = VANTOREL_ONE_STATEMENT_SQL(" AND te.started_at_ms BETWEEN ?3 AND ?4");
#undef VANTOREL_ONE_STATEMENT_SQL

// Matches are pruned once this many have gathered beyond the limit, so memory stays near the
// limit whatever the number of matches.
constexpr std::size_t kMinimumPruneBatch = 1024;

// An expression matching at least this many index rows is searched in a range through the span
// of the range's own index rows, when the range holds at most kShortRangeRows evidence rows: each
// of those costs a few lookups to place, where a match outside the span costs its bm25 in every
// widening round. A rarer expression, or a longer range, ranks every match as it is.
constexpr std::int64_t kFrequentMatches = 1024;
constexpr std::size_t kShortRangeRows = 16'384;

struct IndexMatch {
    double bm25 = 0;
    std::int64_t rowid = 0;
    std::int64_t started_at_ms = 0;
    std::string evidence_id;
    std::int64_t evidence_rowid = 0;
};

// Keeps the `limit` best matches by bm25 and every match tied with the last of them: only those
// can take a place in the result once the tie-break on the evidence row is applied.
void keep_best_ranks(std::vector<IndexMatch>& matches, std::size_t limit) {
    if (matches.size() <= limit) return;
    const auto last_kept = matches.begin() + static_cast<std::ptrdiff_t>(limit - 1);
    std::ranges::nth_element(matches, last_kept, {}, &IndexMatch::bm25);
    const double cut = last_kept->bm25;
    std::erase_if(matches, [cut](const IndexMatch& match) { return match.bm25 > cut; });
}

// Eight times `count`, or the largest size where that would not fit.
std::size_t eight_times(std::size_t count) {
    return count > std::numeric_limits<std::size_t>::max() / 8 ? std::numeric_limits<std::size_t>::max() : count * 8;
}

// The best matches of a ranking, and whether they are every match it had.
struct BestMatches {
    std::vector<IndexMatch> matches;
    bool all = true;
};

// `ranks` is the bound ranking statement.
StoreResult<BestMatches> best_index_matches(Statement& ranks, std::size_t limit) {
    std::vector<IndexMatch> matches;
    std::size_t seen = 0;
    const std::size_t batch = std::max(limit, kMinimumPruneBatch);
    std::size_t prune_at = batch > std::numeric_limits<std::size_t>::max() / 2 ? batch : 2 * batch;
    while (true) {
        VANTOREL_TRY(more, ranks.step());
        if (!more) break;
        IndexMatch match{.bm25 = ranks.real(1), .rowid = ranks.int64(0)};
        VANTOREL_TRY_VOID(ranks.columns_ok());
        matches.push_back(std::move(match));
        ++seen;
        if (matches.size() >= prune_at) {
            keep_best_ranks(matches, limit);
            // Ties can keep many; the next prune waits until the list has doubled again.
            prune_at = std::max(prune_at, 2 * matches.size());
        }
    }
    keep_best_ranks(matches, limit);
    const bool all = matches.size() == seen;
    return BestMatches{.matches = std::move(matches), .all = all};
}

// Fills each match's start and evidence id and keeps only the matches started in the range, if
// one is given; false when an index row has no evidence row.
StoreResult<bool> read_order_keys(Statement& keys, std::vector<IndexMatch>& matches,
                                  std::optional<CaptureRange> range) {
    std::size_t kept = 0;
    for (std::size_t index = 0; index < matches.size(); ++index) {
        keys.reset();
        keys.bind(1, matches[index].rowid);
        VANTOREL_TRY(row, first_row(keys, [](Statement& s) { return std::tuple{s.int64(0), s.text(1), s.int64(2)}; }));
        if (!row) return false;
        auto& [started_at_ms, evidence_id, evidence_rowid] = *row;
        if (range && (started_at_ms < range->from_ms || started_at_ms > range->to_ms)) continue;
        if (kept != index) matches[kept] = std::move(matches[index]);
        matches[kept].started_at_ms = started_at_ms;
        matches[kept].evidence_id = std::move(evidence_id);
        matches[kept].evidence_rowid = evidence_rowid;
        ++kept;
    }
    matches.resize(kept);
    return true;
}

// Best bm25 first, then newer evidence, then the smaller evidence id by bytes.
bool ranks_before(const IndexMatch& a, const IndexMatch& b) {
    if (a.bm25 != b.bm25) return a.bm25 < b.bm25;
    if (a.started_at_ms != b.started_at_ms) return a.started_at_ms > b.started_at_ms;
    return a.evidence_id < b.evidence_id;
}

// The hits of the ranked matches; the read transaction keeps every evidence row found before.
StoreResult<std::vector<SearchHit>> hits_of(Statement& read, const std::vector<IndexMatch>& matches) {
    std::vector<SearchHit> hits;
    hits.reserve(matches.size());
    for (const IndexMatch& match : matches) {
        read.reset();
        read.bind(1, match.evidence_rowid);
        VANTOREL_TRY(hit, first_row(read, read_evidence_hit));
        if (!hit) continue;
        hit->score = -static_cast<float>(match.bm25);
        hits.push_back(std::move(*hit));
    }
    return hits;
}

SearchHit read_one_statement_hit(Statement& s) {
    SearchHit hit = read_evidence_hit(s);
    hit.score = -static_cast<float>(s.real(5));
    return hit;
}

StoreResult<std::vector<SearchHit>> one_statement_hits(Database& db, std::string_view expression, std::int64_t limit,
                                                       std::optional<CaptureRange> range) {
    if (range)
        return query_rows(db, kRangeSql, read_one_statement_hit, expression, limit, range->from_ms, range->to_ms);
    return query_rows(db, kOneStatementSql, read_one_statement_hit, expression, limit);
}

// The statements of one search, handed back to the connection's cache when it ends.
struct RankingStatements {
    Statement begin;
    Statement matches_at_least;
    Statement ranks;
    Statement order_keys;
    Statement hit;
    Statement rollback;

    // Leaves no statement holding the snapshot, then ends the read transaction.
    void finish() {
        matches_at_least.reset();
        ranks.reset();
        order_keys.reset();
        hit.reset();
        (void)rollback.run();
        rollback.reset();
        begin.reset();
    }
};

StoreResult<RankingStatements> ranking_statements(Database& db) {
    VANTOREL_TRY(begin, db.prepare_cached("BEGIN"));
    VANTOREL_TRY(matches_at_least, db.prepare_cached(kMatchesAtLeastSql));
    VANTOREL_TRY(ranks, db.prepare_cached(kIndexRanksSql));
    VANTOREL_TRY(order_keys, db.prepare_cached(kOrderKeysSql));
    VANTOREL_TRY(hit, db.prepare_cached(kHitSql));
    VANTOREL_TRY(rollback, db.prepare_cached("ROLLBACK"));
    return RankingStatements{.begin = std::move(begin),
                             .matches_at_least = std::move(matches_at_least),
                             .ranks = std::move(ranks),
                             .order_keys = std::move(order_keys),
                             .hit = std::move(hit),
                             .rollback = std::move(rollback)};
}

// The index rows a search in `range` ranks: the span of the range's own rows for a frequent
// expression in a short range (an empty span when the range holds no evidence), else every row.
StoreResult<IndexRowSpan> rows_to_rank(Database& db, RankingStatements& s, std::string_view expression,
                                       std::optional<CaptureRange> range) {
    constexpr IndexRowSpan kEveryRow{.first = std::numeric_limits<std::int64_t>::min(),
                                     .last = std::numeric_limits<std::int64_t>::max()};
    if (!range) return kEveryRow;
    s.matches_at_least.reset();
    s.matches_at_least.bind_all(expression, kFrequentMatches);
    VANTOREL_TRY(counted, first_row(s.matches_at_least, read_int0));
    s.matches_at_least.reset();
    if (counted.value_or(0) < kFrequentMatches) return kEveryRow;
    VANTOREL_TRY(span, index_rows_of_range(db, *range, kShortRangeRows));
    return span.value_or(kEveryRow);
}

}  // namespace

StoreResult<std::vector<SearchHit>> ranked_full_text_hits(Database& db, std::string_view expression, std::int64_t limit,
                                                          std::optional<CaptureRange> range) {
    if (limit <= 0) return std::vector<SearchHit>{};
    VANTOREL_TRY(s, ranking_statements(db));
    // One snapshot for the ranking and the reads that follow it.
    VANTOREL_TRY_VOID(s.begin.run());
    struct Finish {
        RankingStatements& s;
        ~Finish() { s.finish(); }
    } finish{s};

    const auto wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(limit), std::numeric_limits<std::size_t>::max()));
    // Only the evidence row tells whether a match lies in a range. The best matches are read in
    // widening rounds until `wanted` of them lie in it or every match was read: a match left out
    // of a round ranks below every match it kept (ties with the last kept are kept), so the best
    // of the range are among those a round kept once it holds `wanted` of them.
    VANTOREL_TRY(span, rows_to_rank(db, s, expression, range));
    if (span.empty()) return std::vector<SearchHit>{};
    std::size_t window = range ? eight_times(std::max<std::size_t>(wanted, kMinimumPruneBatch / 8)) : wanted;
    std::vector<IndexMatch> matches;
    while (true) {
        s.ranks.reset();
        s.ranks.bind_all(expression, span.first, span.last);
        VANTOREL_TRY(best, best_index_matches(s.ranks, window));
        VANTOREL_TRY(complete, read_order_keys(s.order_keys, best.matches, range));
        if (!complete) return one_statement_hits(db, expression, limit, range);
        matches = std::move(best.matches);
        if (!range || best.all || matches.size() >= wanted) break;
        window = eight_times(window);
    }
    std::ranges::sort(matches, ranks_before);
    if (matches.size() > wanted) matches.resize(wanted);
    return hits_of(s.hit, matches);
}

}  // namespace vantorel::store
