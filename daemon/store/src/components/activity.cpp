#include "vantorel/store/components/activity.hpp"

#include "core/query.hpp"
#include "vantorel/common/try.hpp"
#include "vantorel/common/uuid.hpp"
#include "vantorel/store/core/vault_core.hpp"

namespace vantorel::store {

namespace {

#define VANTOREL_ACTIVITY_ROWS \
    "SELECT id, captured_at_ms, application_name, bundle_identifier, window_title, url, document FROM moments "
constexpr std::string_view kRangeRows = VANTOREL_ACTIVITY_ROWS "WHERE captured_at_ms >= ?1 AND captured_at_ms <= ?2";
// The rows after the last one taken, (?1, ?3), up to ?2.
constexpr std::string_view kRowsAfter =
    VANTOREL_ACTIVITY_ROWS "WHERE captured_at_ms >= ?1 AND captured_at_ms <= ?2 AND (captured_at_ms, id) > (?1, ?3)";
#undef VANTOREL_ACTIVITY_ROWS

// The rows of `where` in time order, the moments of clearings under way left out.
std::string in_time_order(const VaultCore& core, std::string_view where) {
    return std::string(where) + core.withheld().sql_leaving_out("captured_at_ms") + " ORDER BY captured_at_ms, id";
}

// Steps `stmt` (moments in time order) into `progress` until its fold has the spans it wants:
// a day of moments is read to its end only when it has fewer.
StoreResult<void> fold_rows(Statement& stmt, ActivitySpanCache::Progress& progress) {
    while (progress.fold.wants_more()) {
        auto more = stmt.step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        ActivityMomentRow row{.id = stmt.text(0),
                              .application_name = stmt.optional_text(2),
                              .bundle_identifier = stmt.optional_text(3),
                              .window_title = stmt.optional_text(4),
                              .url = stmt.optional_text(5),
                              .document = stmt.optional_text(6),
                              .captured_at_ms = stmt.int64(1)};
        if (auto ok = stmt.columns_ok(); !ok) return std::unexpected(ok.error());
        progress.fold.add(row);
        progress.last.emplace(row.captured_at_ms, std::move(row.id));
    }
    return {};
}

}  // namespace

Activity::Activity(VaultCore& core) : core_(core) {
    core_.add_derived_cache(kept_);
}

StoreResult<std::vector<ActivitySpan>> Activity::spans(std::int64_t from_ms, std::int64_t to_ms, std::uint64_t limit) {
    if (from_ms > to_ms || limit == 0) return std::vector<ActivitySpan>{};
    auto r = core_.reader();
    auto stmt = prepare_bound(r.db(), Cached{in_time_order(core_, kRangeRows)}, from_ms, to_ms);
    if (!stmt) return std::unexpected(stmt.error());
    ActivitySpanCache::Progress progress{.fold = ActivitySpanFold(limit), .last = std::nullopt};
    VANTOREL_TRY_VOID(fold_rows(*stmt, progress));
    return std::move(progress.fold).finish();
}

StoreResult<std::vector<ActivitySpan>> Activity::spans_kept(std::int64_t from_ms, std::int64_t to_ms,
                                                            std::uint64_t limit) {
    if (from_ms > to_ms || limit == 0) return std::vector<ActivitySpan>{};
    const ActivitySpanCache::Range range{.from_ms = from_ms, .to_ms = to_ms, .limit = limit};
    ActivitySpanCache::Lookup kept = kept_.find(range);
    ActivitySpanCache::Progress progress =
        kept.progress ? std::move(*kept.progress)
                      : ActivitySpanCache::Progress{.fold = ActivitySpanFold(limit), .last = std::nullopt};
    if (progress.fold.wants_more()) {
        auto r = core_.reader();
        auto stmt = progress.last ? prepare_bound(r.db(), Cached{in_time_order(core_, kRowsAfter)},
                                                  progress.last->first, to_ms, progress.last->second)
                                  : prepare_bound(r.db(), Cached{in_time_order(core_, kRangeRows)}, from_ms, to_ms);
        if (!stmt) return std::unexpected(stmt.error());
        VANTOREL_TRY_VOID(fold_rows(*stmt, progress));
    }
    ActivitySpanFold finished = progress.fold;
    kept_.store(range, std::move(progress), kept.generation);
    return std::move(finished).finish();
}

StoreResult<std::string> Activity::begin_idle_span(std::int64_t started_at_ms, std::string_view reason) {
    auto w = core_.writer();
    VANTOREL_TRY(open, query_first(w.db(),
                                   "SELECT id FROM idle_spans WHERE ended_at_ms IS NULL "
                                   "ORDER BY started_at_ms DESC LIMIT 1",
                                   read_text0));
    if (open) return std::move(*open);
    std::string id = common::new_uuid_v7();
    VANTOREL_TRY_VOID(execute(w.db(), "INSERT INTO idle_spans (id, started_at_ms, reason) VALUES (?1, ?2, ?3)", id,
                              started_at_ms, reason));
    return id;
}

StoreResult<std::uint64_t> Activity::end_open_idle_spans(std::int64_t ended_at_ms) {
    auto w = core_.writer();
    VANTOREL_TRY(closed,
                 execute(w.db(), "UPDATE idle_spans SET ended_at_ms = ?1 WHERE ended_at_ms IS NULL", ended_at_ms));
    return static_cast<std::uint64_t>(closed);
}

StoreResult<std::int64_t> Activity::idle_overlap_ms(std::int64_t from_ms, std::int64_t to_ms) {
    auto r = core_.reader();
    VANTOREL_TRY(spans, query_rows(
                            r.db(),
                            Cached{"SELECT started_at_ms, ended_at_ms FROM idle_spans "
                                   "WHERE started_at_ms < ?2 AND (ended_at_ms IS NULL OR ended_at_ms > ?1)"},
                            [](Statement& s) {
                                return IdleSpanRow{s.int64(0), s.optional_int64(1)};
                            },
                            from_ms, to_ms));
    return store::idle_overlap_ms(spans, from_ms, to_ms);
}

}  // namespace vantorel::store
