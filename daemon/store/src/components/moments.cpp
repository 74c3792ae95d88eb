#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vantorel/store/components/moments.hpp"

#include "components/moment_deletion.hpp"
#include "core/query.hpp"
#include "vantorel/common/saturating.hpp"
#include "vantorel/common/try.hpp"
#include "vantorel/common/uuid.hpp"
#include "vantorel/store/artifacts/jpeg_pixel_size.hpp"
#include "vantorel/store/components/moment_rows.hpp"
#include "vantorel/store/components/retention.hpp"
#include "vantorel/store/core/vault_core.hpp"
#include "vantorel/store/search/search_index.hpp"

namespace vantorel::store {

namespace {

// The most moments a page reserves room for ahead of reading them.
constexpr std::uint64_t kReservedPageMoments = 4'096;

StoreResult<std::vector<Moment>> collect_moments(Statement& stmt, std::size_t expected = 0) {
    std::vector<Moment> moments;
    moments.reserve(expected);
    while (true) {
        VANTOREL_TRY(more, stmt.step());
        if (!more) return moments;
        VANTOREL_TRY(moment, moment_from_row(stmt));
        moments.push_back(std::move(moment));
    }
}

Session read_session(Statement& s) {
    return {s.text(0), s.int64(1), s.optional_int64(2)};
}

// The bounds every timeline read shares, as SQL on `m` with the parameters ?1 to ?5: a resumed
// read starts after its key (?2, ?3), which already lies at or after `since_ms`, else at
// `since_ms` (?1); `before` (?4, ?5) ends it. The bounds on the capture time alone are what seek
// the (capture time, id) index. The ranges of clearings under way are left out.
std::string timeline_bounds_sql(const VaultCore& core, const TimelineQuery& query,
                                const std::optional<TimelineKey>& after) {
    std::string sql = after ? " WHERE m.captured_at_ms >= ?2 AND (m.captured_at_ms > ?2 OR m.id > ?3)"
                            : " WHERE m.captured_at_ms >= ?1";
    if (query.before) sql += " AND m.captured_at_ms <= ?4 AND (m.captured_at_ms < ?4 OR m.id < ?5)";
    return sql + core.withheld().sql_leaving_out("m.captured_at_ms");
}

void bind_timeline_bounds(Statement& stmt, const TimelineQuery& query, const std::optional<TimelineKey>& after) {
    stmt.bind(1, query.since_ms.value_or(INT64_MIN));
    if (after) {
        stmt.bind(2, after->captured_at_ms);
        stmt.bind(3, after->id);
    }
    if (query.before) {
        stmt.bind(4, query.before->captured_at_ms);
        stmt.bind(5, query.before->id);
    }
}

}  // namespace

Moments::Moments(VaultCore& core, Artifacts& artifacts, Retention& retention)
    : core_(core), artifacts_(artifacts), retention_(retention) {
    core_.add_derived_cache(kept_bounds_);
}

StoreResult<Session> Moments::create_session(std::int64_t started_at_ms) {
    Session session{common::new_uuid_v7(), started_at_ms, std::nullopt};
    auto w = core_.writer();
    auto inserted =
        execute(w.db(), "INSERT INTO sessions (id, started_at_ms) VALUES (?1, ?2)", session.id, started_at_ms);
    if (!inserted) return std::unexpected(inserted.error());
    return session;
}

StoreResult<void> Moments::end_session(std::string_view session_id, std::int64_t ended_at_ms) {
    auto w = core_.writer();
    auto updated = execute(w.db(), "UPDATE sessions SET ended_at_ms = ?2 WHERE id = ?1", session_id, ended_at_ms);
    if (!updated) return std::unexpected(updated.error());
    return {};
}

StoreResult<void> Moments::discard_empty_session(std::string_view session_id) {
    auto w = core_.writer();
    auto deleted = execute(w.db(),
                           "DELETE FROM sessions WHERE id = ?1 "
                           "AND NOT EXISTS (SELECT 1 FROM moments WHERE session_id = ?1)",
                           session_id);
    if (!deleted) return std::unexpected(deleted.error());
    return {};
}

StoreResult<std::uint64_t> Moments::close_orphaned_sessions(std::int64_t now_ms) {
    auto w = core_.writer();
    auto closed = execute(w.db(),
                          "UPDATE sessions SET ended_at_ms = COALESCE("
                          "(SELECT MIN(later.started_at_ms) FROM sessions later "
                          " WHERE later.started_at_ms > sessions.started_at_ms), "
                          "(SELECT MAX(m.captured_at_ms) FROM moments m WHERE m.session_id = sessions.id), "
                          "?1) WHERE ended_at_ms IS NULL",
                          now_ms);
    if (!closed) return std::unexpected(closed.error());
    return static_cast<std::uint64_t>(*closed);
}

StoreResult<std::vector<Session>> Moments::sessions() {
    auto r = core_.reader();
    return query_rows(r.db(), Cached{"SELECT id, started_at_ms, ended_at_ms FROM sessions ORDER BY started_at_ms DESC"},
                      read_session);
}

StoreResult<Moment> Moments::insert(std::string_view session_id, std::int64_t captured_at_ms,
                                    std::string_view content_type, std::span<const std::uint8_t> still) {
    auto image_artifact_id = artifacts_.put(content_type, still);
    if (!image_artifact_id) return std::unexpected(image_artifact_id.error());
    const auto size = jpeg_pixel_size(still);
    const std::optional<std::int64_t> width = size ? std::optional<std::int64_t>(size->first) : std::nullopt;
    const std::optional<std::int64_t> height = size ? std::optional<std::int64_t>(size->second) : std::nullopt;
    Moment moment;
    moment.id = common::new_uuid_v7();
    moment.session_id = std::string(session_id);
    moment.captured_at_ms = captured_at_ms;
    moment.image_artifact_id = *image_artifact_id;
    auto inserted = [&] {
        auto w = core_.writer();
        return execute(w.db(),
                       Cached{"INSERT INTO moments (id, session_id, captured_at_ms, image_artifact_id, is_favorite, "
                              "still_origin, width, height) VALUES (?1, ?2, ?3, ?4, 0, 'capture', ?5, ?6)"},
                       moment.id, moment.session_id, captured_at_ms, *image_artifact_id, width, height);
    }();
    if (!inserted) {
        (void)artifacts_.remove(*image_artifact_id);
        return std::unexpected(inserted.error());
    }
    core_.moment_written(captured_at_ms);
    VANTOREL_TRY_VOID(retention_.enforce());
    return moment;
}

StoreResult<std::vector<Moment>> Moments::of_session(std::string_view session_id) {
    auto r = core_.reader();
    const std::string sql = moment_projection_sql(GopSegmentColumn::ReadyOnly) + " WHERE m.session_id = ?1" +
                            core_.withheld().sql_leaving_out("m.captured_at_ms") + " ORDER BY m.captured_at_ms ASC";
    auto stmt = prepare_bound(r.db(), Cached{sql}, session_id);
    if (!stmt) return std::unexpected(stmt.error());
    return collect_moments(*stmt);
}

StoreResult<std::vector<Moment>> Moments::timeline() {
    return timeline_page({}, std::nullopt, UINT64_MAX);
}

StoreResult<std::vector<Moment>> Moments::timeline_since(std::int64_t since_ms) {
    return timeline_page({.since_ms = since_ms}, std::nullopt, UINT64_MAX);
}

StoreResult<std::vector<Moment>> Moments::timeline_page(const TimelineQuery& query,
                                                        const std::optional<TimelineKey>& after, std::uint64_t limit) {
    auto r = core_.reader();
    std::string sql = moment_projection_sql(GopSegmentColumn::ReadyOnly, query.text);
    sql += timeline_bounds_sql(core_, query, after);
    sql += " ORDER BY m.captured_at_ms, m.id LIMIT ?6";
    auto stmt = prepare_text(r.db(), Cached{sql});
    if (!stmt) return std::unexpected(stmt.error());
    bind_timeline_bounds(*stmt, query, after);
    stmt->bind(6, clamp_to_int64(limit));
    // A page is read whole: room for it at once instead of growing through copies.
    return collect_moments(*stmt, static_cast<std::size_t>(std::min<std::uint64_t>(limit, kReservedPageMoments)));
}

StoreResult<std::optional<TimelineKey>> Moments::timeline_window_start(const TimelineQuery& query) {
    if (!query.newest) return std::optional<TimelineKey>{};
    auto r = core_.reader();
    // Counting back over the index alone: the newest moment the window leaves out.
    const std::string sql = "SELECT m.captured_at_ms, m.id FROM moments m" +
                            timeline_bounds_sql(core_, query, std::nullopt) +
                            " ORDER BY m.captured_at_ms DESC, m.id DESC LIMIT 1 OFFSET ?6";
    auto stmt = prepare_text(r.db(), Cached{sql});
    if (!stmt) return std::unexpected(stmt.error());
    bind_timeline_bounds(*stmt, query, std::nullopt);
    stmt->bind(6, clamp_to_int64(*query.newest));
    VANTOREL_TRY(found, stmt->step());
    if (!found) return std::optional<TimelineKey>{};
    TimelineKey key{stmt->int64(0), stmt->text(1)};
    VANTOREL_TRY_VOID(stmt->columns_ok());
    return std::optional<TimelineKey>{std::move(key)};
}

StoreResult<std::uint64_t> Moments::timeline_count(const TimelineQuery& query, std::uint64_t at_most) {
    const std::uint64_t most = std::min(at_most, query.newest.value_or(UINT64_MAX));
    auto r = core_.reader();
    const std::string sql = "SELECT COUNT(*) FROM (SELECT 1 FROM moments m" +
                            timeline_bounds_sql(core_, query, std::nullopt) + " LIMIT ?6)";
    auto stmt = prepare_text(r.db(), Cached{sql});
    if (!stmt) return std::unexpected(stmt.error());
    bind_timeline_bounds(*stmt, query, std::nullopt);
    stmt->bind(6, clamp_to_int64(most));
    VANTOREL_TRY(found, stmt->step());
    if (!found) return std::uint64_t{0};
    const auto counted = static_cast<std::uint64_t>(stmt->int64(0));
    VANTOREL_TRY_VOID(stmt->columns_ok());
    return counted;
}

StoreResult<std::optional<Moment>> Moments::by_id(std::string_view moment_id) {
    auto r = core_.reader();
    const std::string sql = moment_projection_sql(GopSegmentColumn::AsStored) + " WHERE m.id = ?1" +
                            core_.withheld().sql_leaving_out("m.captured_at_ms");
    auto stmt = prepare_bound(r.db(), Cached{sql}, moment_id);
    if (!stmt) return std::unexpected(stmt.error());
    auto moments = collect_moments(*stmt);
    if (!moments) return std::unexpected(moments.error());
    if (moments->empty()) return std::optional<Moment>{};
    return std::optional<Moment>{std::move(moments->front())};
}

StoreResult<std::optional<std::string>> Moments::nearest(std::int64_t at_ms) {
    auto r = core_.reader();
    return query_first(r.db(),
                       "SELECT id FROM moments WHERE 1" + core_.withheld().sql_leaving_out("captured_at_ms") +
                           " ORDER BY ABS(captured_at_ms - ?1) ASC, captured_at_ms ASC LIMIT 1",
                       read_text0, at_ms);
}

StoreResult<std::optional<std::int64_t>> Moments::latest_before(std::int64_t before_ms) {
    auto w = core_.writer();
    auto latest = query_first(
        w.db(),
        "SELECT MAX(captured_at_ms) FROM moments WHERE captured_at_ms < ?1" +
            core_.withheld().sql_leaving_out("captured_at_ms"),
        [](Statement& s) { return s.optional_int64(0); }, before_ms);
    if (!latest) return std::unexpected(latest.error());
    return latest->value_or(std::nullopt);
}

StoreResult<std::optional<std::pair<std::int64_t, std::int64_t>>> Moments::time_bounds() {
    if (core_.withheld().any()) return read_time_bounds();
    const MomentBoundsCache::Lookup kept = kept_bounds_.find();
    if (kept.kept) return *kept.kept;
    auto bounds = read_time_bounds();
    if (bounds) kept_bounds_.store(*bounds, kept.generation);
    return bounds;
}

StoreResult<std::optional<std::pair<std::int64_t, std::int64_t>>> Moments::read_time_bounds() {
    auto r = core_.reader();
    // Each end its own subquery, so each is one step down the time index instead of a pass over
    // every moment.
    const std::string leaving_out = core_.withheld().sql_leaving_out("captured_at_ms");
    auto bounds = query_first(r.db(),
                              Cached{"SELECT (SELECT MIN(captured_at_ms) FROM moments WHERE 1" + leaving_out +
                                     "), (SELECT MAX(captured_at_ms) FROM moments WHERE 1" + leaving_out + ")"},
                              [](Statement& s) {
                                  return std::pair{s.optional_int64(0), s.optional_int64(1)};
                              });
    if (!bounds) return std::unexpected(bounds.error());
    using Bounds = std::optional<std::pair<std::int64_t, std::int64_t>>;
    if (!*bounds || !(*bounds)->first || !(*bounds)->second) return Bounds{};
    return Bounds{std::pair{*(*bounds)->first, *(*bounds)->second}};
}

StoreResult<std::vector<std::pair<std::string, std::int64_t>>> Moments::ids_in_range(std::int64_t from_ms,
                                                                                     std::int64_t to_ms,
                                                                                     std::uint64_t limit) {
    auto r = core_.reader();
    return query_rows(
        r.db(),
        "SELECT id, captured_at_ms FROM moments WHERE captured_at_ms >= ?1 AND captured_at_ms <= ?2" +
            core_.withheld().sql_leaving_out("captured_at_ms") + " ORDER BY captured_at_ms ASC LIMIT ?3",
        [](Statement& s) {
            return std::pair{s.text(0), s.int64(1)};
        },
        from_ms, to_ms, clamp_to_int64(limit));
}

StoreResult<std::optional<OcrTextAndLayout>> Moments::ocr_evidence(std::string_view moment_id) {
    auto r = core_.reader();
    return query_first(
        r.db(),
        "SELECT text, layout_json FROM text_evidence WHERE moment_id = ?1 AND source = 'ocr'" +
            core_.withheld().sql_leaving_out("started_at_ms") + " ORDER BY started_at_ms DESC, id DESC LIMIT 1",
        [](Statement& s) {
            return OcrTextAndLayout{s.text(0), s.optional_text(1)};
        },
        moment_id);
}

StoreResult<std::string> Moments::session_text(std::string_view session_id) {
    auto w = core_.writer();
    auto lines = query_rows(
        w.db(),
        "SELECT source, text FROM text_evidence WHERE session_id = ?1" +
            core_.withheld().sql_leaving_out("started_at_ms") + " ORDER BY started_at_ms ASC",
        [](Statement& s) { return s.text(0) + ": " + s.text(1) + "\n"; }, session_id);
    if (!lines) return std::unexpected(lines.error());
    std::string text;
    for (const std::string& line : *lines) text += line;
    return text;
}

StoreResult<std::optional<std::string>> Moments::thumbnail_artifact_id(std::string_view moment_id) {
    auto w = core_.writer();
    auto row = query_first(
        w.db(), "SELECT thumbnail_artifact_id FROM moments WHERE id = ?1",
        [](Statement& s) { return s.optional_text(0); }, moment_id);
    if (!row) return std::unexpected(row.error());
    return row->value_or(std::nullopt);
}

StoreResult<bool> Moments::withholds_artifact(std::string_view artifact_id) {
    const WithheldRanges& withheld = core_.withheld();
    if (!withheld.any()) return false;
    auto r = core_.reader();
    const std::string moment_withheld = withheld.sql_reaching_in("captured_at_ms", "captured_at_ms");
    std::string sql = "SELECT ";
    for (const char* column : {"image_artifact_id", "accessibility_artifact_id", "thumbnail_artifact_id"}) {
        sql += fmt::format("EXISTS (SELECT 1 FROM moments WHERE {} = ?1 AND {}) OR ", column, moment_withheld);
    }
    sql += "EXISTS (SELECT 1 FROM audio_segments WHERE audio_artifact_id = ?1 AND " +
           withheld.sql_reaching_in("started_at_ms", "ended_at_ms") + ")";
    VANTOREL_TRY(found, query_first(r.db(), sql, read_int0, artifact_id));
    return found.value_or(0) != 0;
}

StoreResult<bool> Moments::withholds_segment(std::string_view segment_id) {
    const WithheldRanges& withheld = core_.withheld();
    if (!withheld.any()) return false;
    auto r = core_.reader();
    VANTOREL_TRY(found, query_first(r.db(),
                                    "SELECT EXISTS (SELECT 1 FROM moments WHERE gop_segment_id = ?1 AND " +
                                        withheld.sql_reaching_in("captured_at_ms", "captured_at_ms") + ")",
                                    read_int0, segment_id));
    return found.value_or(0) != 0;
}

StoreResult<std::string> Moments::set_thumbnail(std::string_view moment_id, std::span<const std::uint8_t> jpeg) {
    auto previous = thumbnail_artifact_id(moment_id);
    if (!previous) return std::unexpected(previous.error());
    auto new_id = artifacts_.put("image/jpeg", jpeg);
    if (!new_id) return std::unexpected(new_id.error());
    // Check and set under one hold of the write lock: when another caller set a thumbnail since
    // `previous` was read, that one is kept and this call's artifact is removed again.
    enum class Outcome { Set, LostRace, NoMoment };
    Outcome outcome = Outcome::Set;
    std::optional<std::string> current;
    StoreResult<void> written = [&]() -> StoreResult<void> {
        auto w = core_.writer();
        auto row = query_first(
            w.db(), "SELECT thumbnail_artifact_id FROM moments WHERE id = ?1",
            [](Statement& s) { return s.optional_text(0); }, moment_id);
        if (!row) return std::unexpected(row.error());
        if (!*row) {
            outcome = Outcome::NoMoment;
            return {};
        }
        current = **row;
        if (current && current != *previous) {
            outcome = Outcome::LostRace;
            return {};
        }
        auto updated =
            execute(w.db(), "UPDATE moments SET thumbnail_artifact_id = ?2 WHERE id = ?1", moment_id, *new_id);
        if (!updated) return std::unexpected(updated.error());
        return {};
    }();
    if (!written || outcome != Outcome::Set) (void)artifacts_.remove(*new_id);
    if (!written) return std::unexpected(written.error());
    if (outcome == Outcome::NoMoment) return std::unexpected(StoreError::moment_not_found(std::string(moment_id)));
    if (outcome == Outcome::LostRace) return *current;
    if (current) {
        VANTOREL_TRY_VOID(artifacts_.remove(*current));
    }
    return *new_id;
}

namespace {

constexpr std::int64_t kNoIndexRow = -1;

std::uint64_t evidence_hash(std::string_view evidence_id) {
    return std::hash<std::string_view>{}(evidence_id);
}

}  // namespace

StoreResult<IndexRowsOfRange> IndexRowsOfRange::read(Database& db, std::int64_t from_ms, std::int64_t to_ms) {
    constexpr const char* kRangeEvidence =
        "SELECT te.id FROM text_evidence te JOIN moments m ON m.id = te.moment_id "
        "WHERE m.captured_at_ms >= ?1 AND m.captured_at_ms <= ?2";
    IndexRowsOfRange located;
    // The evidence first: its index rows were committed with it, so the second read finds them.
    VANTOREL_TRY(evidence,
                 query_rows(
                     db, kRangeEvidence, [](Statement& s) { return evidence_hash(s.text(0)); }, from_ms, to_ms));
    for (const std::uint64_t hash : evidence) located.rows_.emplace_back(hash, kNoIndexRow);
    // The table's own rows hold each index row's evidence id beside its rowid.
    VANTOREL_TRY(indexed,
                 query_rows(
                     db, std::string("SELECT id, c0 FROM evidence_fts_content WHERE c0 IN (") + kRangeEvidence + ")",
                     [](Statement& s) {
                         return std::pair{evidence_hash(s.text(1)), s.int64(0)};
                     },
                     from_ms, to_ms));
    located.rows_.insert(located.rows_.end(), indexed.begin(), indexed.end());
    std::sort(located.rows_.begin(), located.rows_.end());
    return located;
}

StoreResult<void> IndexRowsOfRange::delete_rows_of(Database& db, const std::string& moment_ids_json) const {
    VANTOREL_TRY(evidence, query_rows(
                               db,
                               Cached{"SELECT id FROM text_evidence WHERE moment_id IN "
                                      "(SELECT value FROM json_each(?1))"},
                               [](Statement& s) { return s.text(0); }, moment_ids_json));
    nlohmann::json written_since = nlohmann::json::array();
    for (const std::string& id : evidence) {
        const std::uint64_t hash = evidence_hash(id);
        const auto [first, last] = std::equal_range(rows_.begin(), rows_.end(), std::pair{hash, kNoIndexRow},
                                                    [](const auto& a, const auto& b) { return a.first < b.first; });
        if (first == last) {
            written_since.push_back(id);
            continue;
        }
        for (auto row = first; row != last; ++row) {
            if (row->second == kNoIndexRow) continue;
            VANTOREL_TRY_VOID(
                execute(db, Cached{"DELETE FROM evidence_fts WHERE rowid = ?1 AND evidence_id = ?2"}, row->second, id));
        }
    }
    if (written_since.empty()) return {};
    VANTOREL_TRY_VOID(execute(db,
                              Cached{"DELETE FROM evidence_fts WHERE evidence_id IN (SELECT value FROM json_each(?1))"},
                              written_since.dump()));
    return {};
}

StoreResult<void> hand_on_window_titles(Database& db, const std::string& moment_ids_json) {
    struct WindowTitle {
        std::string id;
        std::string session_id;
        std::string text;
        std::int64_t started_at_ms = 0;
    };
    VANTOREL_TRY(titles, query_rows(
                             db,
                             Cached{"SELECT id, session_id, text, started_at_ms FROM text_evidence WHERE source = ?2 "
                                    "AND moment_id IN (SELECT value FROM json_each(?1))"},
                             [](Statement& s) {
                                 return WindowTitle{s.text(0), s.text(1), s.text(2), s.int64(3)};
                             },
                             moment_ids_json, kWindowEvidenceSource));
    for (const WindowTitle& title : titles) {
        VANTOREL_TRY(stored_again, query_first(
                                       db,
                                       Cached{"SELECT MIN(started_at_ms) FROM text_evidence WHERE session_id = ?1 AND "
                                              "source = ?2 AND text = ?3 AND started_at_ms > ?4 AND id <> ?5"},
                                       [](Statement& s) { return s.optional_int64(0); }, title.session_id,
                                       kWindowEvidenceSource, title.text, title.started_at_ms, title.id));
        std::int64_t until = common::saturating_add(title.started_at_ms, kWindowTitleRepeatMs);
        if (stored_again && *stored_again) until = std::min(until, **stored_again);
        VANTOREL_TRY(later,
                     query_rows(
                         db,
                         Cached{"SELECT id, captured_at_ms, window_title, url FROM moments WHERE session_id = ?1 "
                                "AND captured_at_ms >= ?2 AND captured_at_ms < ?3 AND window_title IS NOT NULL "
                                "AND id NOT IN (SELECT value FROM json_each(?4)) ORDER BY captured_at_ms, id"},
                         [](Statement& s) {
                             return std::tuple{
                                 s.text(0), s.int64(1),
                                 ActivityContext{.window_title = s.optional_text(2), .url = s.optional_text(3)}};
                         },
                         title.session_id, title.started_at_ms, until, moment_ids_json));
        const auto shows = std::ranges::find_if(
            later, [&](const auto& moment) { return window_evidence_text(std::get<2>(moment)) == title.text; });
        if (shows == later.end()) continue;
        VANTOREL_TRY_VOID(execute(db,
                                  Cached{"UPDATE text_evidence SET moment_id = ?2, started_at_ms = ?3 WHERE id = ?1"},
                                  title.id, std::get<0>(*shows), std::get<1>(*shows)));
    }
    return {};
}

namespace {

#define VANTOREL_SEGMENT_WITHOUT_MOMENTS                                  \
    "NOT EXISTS (SELECT 1 FROM moments m WHERE m.gop_segment_id = g.id) " \
    "AND NOT EXISTS (SELECT 1 FROM gop_frames f WHERE f.segment_id = g.id)"

constexpr const char* kOrphanedGopSegments =
    "SELECT g.id, g.artifact_id FROM gop_segments g WHERE " VANTOREL_SEGMENT_WITHOUT_MOMENTS;

// The same among the segments of the JSON array ?1.
constexpr const char* kOrphanedGopSegmentsAmong =
    "SELECT g.id, g.artifact_id FROM gop_segments g "
    "WHERE g.id IN (SELECT value FROM json_each(?1)) AND " VANTOREL_SEGMENT_WITHOUT_MOMENTS;

#undef VANTOREL_SEGMENT_WITHOUT_MOMENTS

}  // namespace

StoreResult<std::vector<std::string>> delete_orphaned_segment_rows(Database& db,
                                                                   const std::optional<std::string>& among) {
    const auto row = [](Statement& s) { return std::pair{s.text(0), s.optional_text(1)}; };
    auto segments =
        among ? query_rows(db, kOrphanedGopSegmentsAmong, row, *among) : query_rows(db, kOrphanedGopSegments, row);
    if (!segments) return std::unexpected(segments.error());
    std::vector<std::string> files;
    for (const auto& [segment_id, artifact_id] : *segments) {
        for (const char* sql : {"UPDATE gop_pack_jobs SET segment_id = NULL WHERE segment_id = ?1",
                                "DELETE FROM gop_segments WHERE id = ?1"}) {
            VANTOREL_TRY_VOID(execute(db, sql, segment_id));
        }
        if (!artifact_id) continue;
        VANTOREL_TRY_VOID(execute(db, Cached{"DELETE FROM artifacts WHERE id = ?1"}, *artifact_id));
        files.push_back(*artifact_id);
    }
    return files;
}

StoreResult<void> delete_moments_and_artifacts(VaultCore& core, Artifacts& artifacts,
                                               std::span<const std::string> moment_ids,
                                               const IndexRowsOfRange* located) {
    std::vector<std::string> artifact_ids;
    std::vector<std::string> segment_files;
    {
        auto w = core.writer();
        auto transaction = Transaction::begin(w.db());
        if (!transaction) return std::unexpected(transaction.error());
        nlohmann::json ids = nlohmann::json::array();
        nlohmann::json segment_ids = nlohmann::json::array();
        for (const std::string& moment_id : moment_ids) {
            auto row = query_first(
                w.db(),
                Cached{"SELECT image_artifact_id, accessibility_artifact_id, thumbnail_artifact_id, "
                       "gop_segment_id FROM moments WHERE id = ?1"},
                [](Statement& s) {
                    return std::pair{std::vector{s.optional_text(0), s.optional_text(1), s.optional_text(2)},
                                     s.optional_text(3)};
                },
                moment_id);
            if (!row) return std::unexpected(row.error());
            if (!*row) return std::unexpected(StoreError::moment_not_found(moment_id));
            for (const auto& id : (*row)->first) {
                if (id) artifact_ids.push_back(*id);
            }
            if (const auto& segment = (*row)->second;
                segment && (segment_ids.empty() || segment_ids.back() != *segment)) {
                segment_ids.push_back(*segment);
            }
            ids.push_back(moment_id);
        }
        VANTOREL_TRY_VOID(hand_on_window_titles(w.db(), ids.dump()));
        // The moments' evidence and frame rows go by cascade.
        if (located != nullptr) {
            VANTOREL_TRY_VOID(located->delete_rows_of(w.db(), ids.dump()));
        } else {
            VANTOREL_TRY_VOID(execute(w.db(), Cached{kDeleteIndexRowsOfMoments}, ids.dump()));
        }
        for (const std::string& moment_id : moment_ids) {
            VANTOREL_TRY_VOID(execute(w.db(), Cached{"DELETE FROM moments WHERE id = ?1"}, moment_id));
        }
        if (!segment_ids.empty()) {
            VANTOREL_TRY(files, delete_orphaned_segment_rows(w.db(), segment_ids.dump()));
            segment_files = std::move(files);
        }
        // The artifact rows go with the moments: a kill before their files are removed leaves
        // files without rows, which the artifact maintenance removes, never a row that serves a
        // cleared still.
        for (const std::string& id : artifact_ids) {
            VANTOREL_TRY_VOID(execute(w.db(), Cached{"DELETE FROM artifacts WHERE id = ?1"}, id));
        }
        if (auto committed = transaction->commit(); !committed) return committed;
        if (!segment_ids.empty()) core.packed_moments_left();
    }
    artifacts.remove_files(segment_files);
    artifacts.remove_files(artifact_ids);
    return {};
}

StoreResult<void> Moments::remove(std::string_view moment_id) {
    const DerivedCachesInvalidation invalidation(core_);
    const std::string id(moment_id);
    return delete_moments_and_artifacts(core_, artifacts_, std::span(&id, 1));
}

}  // namespace vantorel::store
