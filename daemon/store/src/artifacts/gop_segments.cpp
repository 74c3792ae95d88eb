#include "vantorel/store/artifacts/gop_segments.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/query.hpp"
#include "vantorel/common/hex.hpp"
#include "vantorel/common/saturating.hpp"
#include "vantorel/common/try.hpp"
#include "vantorel/common/uuid.hpp"
#include "vantorel/store/core/packable_moments.hpp"
#include "vantorel/store/core/vault_core.hpp"

namespace vantorel::store {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

using common::saturating_sub;

// Stored values outside the record's range read as 0.
template <class Unsigned>
Unsigned narrow_or_zero(std::int64_t value) {
    if (value < 0 || static_cast<std::uint64_t>(value) > std::numeric_limits<Unsigned>::max()) return 0;
    return static_cast<Unsigned>(value);
}

constexpr const char* kPackCandidates =
    "SELECT m.id, m.captured_at_ms, m.image_artifact_id, m.bundle_identifier, m.application_name, m.width, m.height "
    "FROM moments m INDEXED BY " VANTOREL_PACKABLE_MOMENTS_INDEX " "
    "WHERE " VANTOREL_PACKABLE_MOMENT("m.")
    "AND m.captured_at_ms <= ?1 "
    "AND NOT EXISTS (SELECT 1 FROM missing_stills g WHERE g.moment_id = m.id) "
    "AND m.id NOT IN (SELECT id FROM moments ORDER BY captured_at_ms DESC, id DESC LIMIT ?2) "
    "AND (EXISTS (SELECT 1 FROM text_evidence t WHERE t.moment_id = m.id AND t.source = 'ocr') "
    "     OR m.captured_at_ms <= ?3) "
    "ORDER BY m.captured_at_ms ASC, m.id ASC";

constexpr const char* kSessionSuccessor =
    "SELECT s.ended_at_ms IS NOT NULL, n.id, n.captured_at_ms, n.width, n.height "
    "FROM moments m JOIN sessions s ON s.id = m.session_id "
    "LEFT JOIN moments n ON n.id = (SELECT x.id FROM moments x INDEXED BY " VANTOREL_PACKABLE_MOMENTS_INDEX " "
    "  WHERE x.session_id = m.session_id AND (x.captured_at_ms, x.id) > (m.captured_at_ms, m.id) "
    "  AND " VANTOREL_PACKABLE_MOMENT("x.")
    "  AND NOT EXISTS (SELECT 1 FROM missing_stills g WHERE g.moment_id = x.id) "
    "  ORDER BY x.captured_at_ms ASC, x.id ASC LIMIT 1) "
    "WHERE m.id = ?1";

constexpr const char* kSegmentColumns =
    "SELECT id, artifact_id, codec, encoder, width, height, frame_count, keyint, started_at_ms, ended_at_ms, status "
    "FROM gop_segments WHERE id = ?1 AND status = ?2";

StoreResult<void> unassign_segment(Database& db, std::string_view segment_id) {
    for (const char* sql : {"UPDATE moments SET gop_segment_id = NULL, gop_index = NULL WHERE gop_segment_id = ?1",
                            "UPDATE gop_pack_jobs SET segment_id = NULL WHERE segment_id = ?1",
                            "DELETE FROM gop_frames WHERE segment_id = ?1", "DELETE FROM gop_segments WHERE id = ?1"}) {
        VANTOREL_TRY_VOID(execute(db, sql, segment_id));
    }
    return {};
}

// Removes the segment and its rows; returns its artifact id (row deleted, file left to the caller).
StoreResult<std::optional<std::string>> remove_segment_rows(Database& db, std::string_view segment_id) {
    VANTOREL_TRY(artifact_id, query_first(
                                  db, "SELECT artifact_id FROM gop_segments WHERE id = ?1",
                                  [](Statement& s) { return s.optional_text(0); }, segment_id));
    VANTOREL_TRY_VOID(unassign_segment(db, segment_id));
    const std::optional<std::string> artifact = artifact_id ? *artifact_id : std::nullopt;
    if (artifact) VANTOREL_TRY_VOID(execute(db, "DELETE FROM artifacts WHERE id = ?1", *artifact));
    return artifact;
}

StoreResult<std::uint64_t> count_where(Database& db, std::string_view table, std::string_view predicate) {
    const std::string sql = "SELECT COUNT(*) FROM " + std::string(table) + " WHERE " + std::string(predicate);
    VANTOREL_TRY(count, query_first(db, sql, read_int0));
    return count && *count > 0 ? static_cast<std::uint64_t>(*count) : 0;
}

}  // namespace

std::string hex_hash(const common::Blake3Hash& hash) {
    return common::hex_encode(hash);
}

StoreResult<std::vector<PackCandidate>> GopSegments::list_pack_candidates(std::int64_t now_ms,
                                                                          const PackWindow& window) {
    const std::int64_t cold_before = saturating_sub(now_ms, clamp_to_int64(window.hot_window_ms));
    const std::int64_t grace_before = saturating_sub(now_ms, window.ocr_grace_ms);
    auto w = core_.writer();
    return query_rows(
        w.db(), kPackCandidates,
        [](Statement& s) {
            return PackCandidate{s.text(0),
                                 s.int64(1),
                                 s.text(2),
                                 s.optional_text(3),
                                 s.optional_text(4),
                                 narrow_or_zero<std::uint32_t>(s.int64(5)),
                                 narrow_or_zero<std::uint32_t>(s.int64(6))};
        },
        cold_before, clamp_to_int64(window.hot_min_stills), grace_before);
}

StoreResult<void> GopSegments::note_missing_still(std::string_view moment_id, std::int64_t now_ms) {
    auto w = core_.writer();
    VANTOREL_TRY_VOID(execute(w.db(), "INSERT OR IGNORE INTO missing_stills (moment_id, noted_at_ms) VALUES (?1, ?2)",
                              moment_id, now_ms));
    return {};
}

StoreResult<std::optional<SessionSuccessor>> GopSegments::session_successor(std::string_view moment_id) {
    auto w = core_.writer();
    return query_first(
        w.db(), kSessionSuccessor,
        [](Statement& s) {
            SessionSuccessor successor{.session_ended = s.int64(0) != 0, .next = std::nullopt};
            if (!s.is_null(1)) {
                successor.next =
                    SessionSuccessor::Moment{s.text(1), s.int64(2), narrow_or_zero<std::uint32_t>(s.int64(3)),
                                             narrow_or_zero<std::uint32_t>(s.int64(4))};
            }
            return successor;
        },
        moment_id);
}

StoreResult<std::string> GopSegments::insert_pack_job(std::int64_t now_ms, std::string_view payload_json) {
    std::string id = common::new_uuid_v7();
    auto w = core_.writer();
    VANTOREL_TRY_VOID(execute(w.db(),
                              "INSERT INTO gop_pack_jobs (id, state, attempts, created_at_ms, updated_at_ms, "
                              "heartbeat_at_ms, payload_json) VALUES (?1, 'running', 1, ?2, ?2, ?2, ?3)",
                              id, now_ms, payload_json));
    return id;
}

StoreResult<void> GopSegments::finish_pack_job(std::string_view job_id, std::int64_t now_ms,
                                               std::optional<std::string_view> segment_id,
                                               std::optional<std::string_view> error) {
    const std::optional<std::string> segment = segment_id ? std::optional<std::string>(*segment_id) : std::nullopt;
    const std::optional<std::string> error_text = error ? std::optional<std::string>(*error) : std::nullopt;
    auto w = core_.writer();
    VANTOREL_TRY_VOID(execute(w.db(),
                              "UPDATE gop_pack_jobs SET state = ?2, segment_id = COALESCE(?3, segment_id), "
                              "updated_at_ms = ?4, heartbeat_at_ms = ?4, error = ?5 WHERE id = ?1",
                              job_id, error ? "failed" : "done", segment, now_ms, error_text));
    return {};
}

std::uint64_t GopSegments::departures() const noexcept {
    return core_.packed_departures();
}

StoreResult<std::string> GopSegments::store_writing_segment(
    const GopCommit& commit, const std::function<StoreResult<void>(Database&, const std::string&)>& in_transaction) {
    auto files = artifacts_.lock();
    VANTOREL_TRY(staged, artifacts_.stage(files, kGopContentType, commit.ivf));
    if (commit.after_staging) commit.after_staging();
    std::string segment_id = common::new_uuid_v7();

    StoreResult<void> stored = [&]() -> StoreResult<void> {
        auto w = core_.writer(files);
        Database& db = w.db();
        VANTOREL_TRY(transaction, Transaction::begin(db));
        VANTOREL_TRY_VOID(Artifacts::insert_row(db, staged));
        VANTOREL_TRY_VOID(execute(db,
                                  "INSERT INTO gop_segments (id, artifact_id, codec, encoder, encoder_version, width, "
                                  "height, frame_count, keyint, started_at_ms, ended_at_ms, status, content_hash) "
                                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 'writing', ?12)",
                                  segment_id, staged.id, commit.codec, commit.encoder, commit.encoder_version,
                                  std::int64_t(commit.width), std::int64_t(commit.height),
                                  std::int64_t(commit.moment_ids.size()), std::int64_t(commit.keyint),
                                  commit.started_at_ms, commit.ended_at_ms, commit.content_hash));
        VANTOREL_TRY_VOID(in_transaction(db, segment_id));
        return transaction.commit();
    }();
    if (!stored) {
        discard_staged_artifact(core_.artifacts_dir(), staged.id);
        return std::unexpected(stored.error());
    }
    return segment_id;
}

namespace {

StoreResult<void> insert_frame_rows(Database& db, const std::string& segment_id, const GopCommit& commit) {
    for (std::size_t i = 0; i < commit.frames.size(); ++i) {
        const common::EncodedGopFrame& frame = commit.frames[i];
        VANTOREL_TRY_VOID(execute(db,
                                  "INSERT INTO gop_frames (segment_id, frame_index, moment_id, is_keyframe, "
                                  "byte_offset, byte_length, content_hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                  segment_id, std::int64_t(frame.frame_index), commit.moment_ids[i],
                                  std::int64_t(frame.is_keyframe ? 1 : 0), std::int64_t(frame.byte_offset),
                                  std::int64_t(frame.byte_length), hex_hash(frame.content_hash)));
    }
    return {};
}

}  // namespace

StoreResult<std::string> GopSegments::commit_gop(const GopCommit& commit) {
    if (commit.moment_ids.empty() || commit.moment_ids.size() != commit.frames.size()) {
        return std::unexpected(StoreError::gop_stale());
    }
    return store_writing_segment(commit, [&](Database& db, const std::string& segment_id) -> StoreResult<void> {
        for (const std::string& moment_id : commit.moment_ids) {
            VANTOREL_TRY(still_unpacked, query_first(db,
                                                     "SELECT 1 FROM moments WHERE id = ?1 AND gop_segment_id IS NULL "
                                                     "AND image_artifact_id IS NOT NULL",
                                                     read_int0, moment_id));
            if (!still_unpacked) return std::unexpected(StoreError::gop_stale());
        }
        VANTOREL_TRY_VOID(insert_frame_rows(db, segment_id, commit));
        std::int64_t assigned = 0;
        for (std::size_t i = 0; i < commit.moment_ids.size(); ++i) {
            VANTOREL_TRY(changed, execute(db,
                                          "UPDATE moments SET gop_segment_id = ?2, gop_index = ?3 "
                                          "WHERE id = ?1 AND gop_segment_id IS NULL",
                                          commit.moment_ids[i], segment_id, std::int64_t(i)));
            assigned += changed;
        }
        if (assigned != std::int64_t(commit.moment_ids.size())) return std::unexpected(StoreError::gop_stale());
        return {};
    });
}

StoreResult<std::vector<std::string>> GopSegments::list_cut_segments() {
    auto r = core_.reader();
    return query_rows(
        r.db(),
        "SELECT g.id FROM gop_segments g WHERE g.status = 'ready' "
        "AND (SELECT COUNT(*) FROM gop_frames f WHERE f.segment_id = g.id) BETWEEN 1 AND g.frame_count - 1 "
        "ORDER BY g.started_at_ms, g.id",
        read_text0);
}

StoreResult<std::vector<KeptGopFrame>> GopSegments::kept_gop_frames(std::string_view segment_id) {
    auto r = core_.reader();
    return query_rows(
        r.db(),
        "SELECT f.frame_index, f.moment_id, m.captured_at_ms FROM gop_frames f JOIN moments m ON m.id = f.moment_id "
        "WHERE f.segment_id = ?1 AND m.gop_segment_id = ?1 ORDER BY f.frame_index",
        [](Statement& s) {
            return KeptGopFrame{narrow_or_zero<std::uint16_t>(s.int64(0)), s.text(1), s.int64(2)};
        },
        segment_id);
}

StoreResult<std::string> GopSegments::stage_repacked_gop(const GopCommit& commit) {
    if (commit.moment_ids.empty() || commit.moment_ids.size() != commit.frames.size()) {
        return std::unexpected(StoreError::gop_stale());
    }
    return store_writing_segment(commit, [](Database&, const std::string&) -> StoreResult<void> { return {}; });
}

StoreResult<std::string> GopSegments::publish_repacked_gop(std::string_view old_segment_id,
                                                           std::string_view new_segment_id, const GopCommit& commit) {
    Replacement replacement{std::string(old_segment_id), std::string(new_segment_id), {}};
    std::string old_artifact_id;
    {
        auto w = core_.writer();
        Database& db = w.db();
        VANTOREL_TRY(transaction, Transaction::begin(db));
        VANTOREL_TRY(old_artifact, query_first(
                                       db, "SELECT artifact_id FROM gop_segments WHERE id = ?1 AND status = 'ready'",
                                       [](Statement& s) { return s.optional_text(0); }, old_segment_id));
        if (!old_artifact || !*old_artifact) return std::unexpected(StoreError::gop_stale());
        VANTOREL_TRY(kept, query_rows(
                               db,
                               "SELECT f.moment_id, f.frame_index FROM gop_frames f JOIN moments m ON m.id = "
                               "f.moment_id WHERE f.segment_id = ?1 AND m.gop_segment_id = ?1 ORDER BY f.frame_index",
                               [](Statement& s) {
                                   return std::pair{s.text(0), narrow_or_zero<std::uint16_t>(s.int64(1))};
                               },
                               old_segment_id));
        VANTOREL_TRY(referring, query_first(db, "SELECT COUNT(*) FROM moments WHERE gop_segment_id = ?1", read_int0,
                                            old_segment_id));
        if (kept.size() != commit.moment_ids.size() || referring.value_or(0) != std::int64_t(kept.size())) {
            return std::unexpected(StoreError::gop_stale());
        }
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (kept[i].first != commit.moment_ids[i]) return std::unexpected(StoreError::gop_stale());
            replacement.frames.emplace_back(kept[i].second, commit.frames[i].frame_index);
        }
        VANTOREL_TRY(published,
                     execute(db, "UPDATE gop_segments SET status = 'ready' WHERE id = ?1 AND status = 'writing'",
                             new_segment_id));
        if (published != 1) return std::unexpected(StoreError::gop_stale());
        VANTOREL_TRY_VOID(execute(db, "DELETE FROM gop_frames WHERE segment_id = ?1", old_segment_id));
        VANTOREL_TRY_VOID(insert_frame_rows(db, std::string(new_segment_id), commit));
        for (std::size_t i = 0; i < commit.moment_ids.size(); ++i) {
            VANTOREL_TRY_VOID(execute(db, "UPDATE moments SET gop_segment_id = ?2, gop_index = ?3 WHERE id = ?1",
                                      commit.moment_ids[i], new_segment_id, std::int64_t(i)));
        }
        // The job that packed the old segment made what the new one holds.
        VANTOREL_TRY_VOID(execute(db, "UPDATE gop_pack_jobs SET segment_id = ?2 WHERE segment_id = ?1", old_segment_id,
                                  new_segment_id));
        VANTOREL_TRY_VOID(execute(db, "DELETE FROM gop_segments WHERE id = ?1", old_segment_id));
        // Known before the commit: a reader that finds the old place gone once it is committed
        // must find where the frame went.
        std::ranges::sort(replacement.frames);
        {
            // Readers ask again within moments of a timeline load; a few replacements suffice.
            constexpr std::size_t kReplacementsKept = 16;
            const common::LockGuard lock(replaced_mutex_);
            if (replaced_.size() == kReplacementsKept) replaced_.pop_front();
            replaced_.push_back(std::move(replacement));
        }
        if (auto committed = transaction.commit(); !committed) {
            const common::LockGuard lock(replaced_mutex_);
            std::erase_if(replaced_, [&](const Replacement& r) { return r.new_segment_id == new_segment_id; });
            return std::unexpected(committed.error());
        }
        old_artifact_id = std::move(**old_artifact);
    }
    if (commit.after_publishing) commit.after_publishing();
    return old_artifact_id;
}

std::optional<MovedGopFrame> GopSegments::moved_gop_frame(std::string_view segment_id,
                                                          std::uint16_t frame_index) const {
    const common::LockGuard lock(replaced_mutex_);
    std::optional<MovedGopFrame> found;
    // A replacement may itself have been replaced since.
    for (const Replacement& replacement : replaced_) {
        const std::string_view wanted = found ? std::string_view(found->segment_id) : segment_id;
        const std::uint16_t index = found ? found->frame_index : frame_index;
        if (replacement.old_segment_id != wanted) continue;
        const auto frame = std::ranges::lower_bound(replacement.frames, std::pair{index, std::uint16_t{0}});
        if (frame == replacement.frames.end() || frame->first != index) return std::nullopt;
        found = MovedGopFrame{replacement.new_segment_id, frame->second};
    }
    return found;
}

StoreResult<void> GopSegments::mark_gop_ready(std::string_view segment_id) {
    auto w = core_.writer();
    VANTOREL_TRY(
        changed,
        execute(w.db(), "UPDATE gop_segments SET status = 'ready' WHERE id = ?1 AND status = 'writing'", segment_id));
    if (changed != 1) return std::unexpected(StoreError::gop_not_found(std::string(segment_id)));
    return {};
}

StoreResult<void> GopSegments::abort_gop(std::string_view segment_id) {
    std::optional<std::string> artifact_id;
    {
        auto w = core_.writer();
        VANTOREL_TRY(transaction, Transaction::begin(w.db()));
        VANTOREL_TRY(removed, remove_segment_rows(w.db(), segment_id));
        VANTOREL_TRY_VOID(transaction.commit());
        artifact_id = std::move(removed);
    }
    if (artifact_id) artifacts_.remove_files({*artifact_id});
    return {};
}

StoreResult<std::uint64_t> GopSegments::drop_unpinned_stills(std::string_view segment_id) {
    std::vector<std::string> stills;
    {
        auto w = core_.writer();
        Database& db = w.db();
        VANTOREL_TRY(transaction, Transaction::begin(db));
        VANTOREL_TRY(rows, query_rows(db,
                                      "SELECT image_artifact_id FROM moments WHERE gop_segment_id = ?1 "
                                      "AND image_artifact_id IS NOT NULL",
                                      read_text0, segment_id));
        VANTOREL_TRY_VOID(
            execute(db, "UPDATE moments SET image_artifact_id = NULL WHERE gop_segment_id = ?1", segment_id));
        for (const std::string& id : rows) VANTOREL_TRY_VOID(execute(db, "DELETE FROM artifacts WHERE id = ?1", id));
        VANTOREL_TRY_VOID(transaction.commit());
        stills = std::move(rows);
    }
    artifacts_.remove_files(stills);
    return stills.size();
}

StoreResult<GopSegment> GopSegments::load_gop_segment(std::string_view segment_id, std::string_view status) {
    auto r = core_.reader();
    VANTOREL_TRY(row, query_first(
                          r.db(), Cached{kSegmentColumns},
                          [](Statement& s) {
                              return std::pair{s.optional_text(1), GopSegment{s.text(0),
                                                                              {},
                                                                              s.text(2),
                                                                              s.text(3),
                                                                              narrow_or_zero<std::uint32_t>(s.int64(4)),
                                                                              narrow_or_zero<std::uint32_t>(s.int64(5)),
                                                                              narrow_or_zero<std::uint16_t>(s.int64(6)),
                                                                              narrow_or_zero<std::uint16_t>(s.int64(7)),
                                                                              s.int64(8),
                                                                              s.int64(9),
                                                                              s.text(10)}};
                          },
                          segment_id, status));
    if (!row) return std::unexpected(StoreError::gop_not_found(std::string(segment_id)));
    auto& [artifact_id, record] = *row;
    if (!artifact_id) return std::unexpected(StoreError::sqlite(0, "gop segment has no artifact"));
    record.artifact_id = std::move(*artifact_id);
    return std::move(record);
}

StoreResult<ArtifactContent> GopSegments::read_segment_artifact(std::string_view segment_id, std::string_view status) {
    VANTOREL_TRY(segment, load_gop_segment(segment_id, status));
    return artifacts_.read(segment.artifact_id);
}

StoreResult<ArtifactContent> GopSegments::read_gop_artifact(std::string_view segment_id) {
    return read_segment_artifact(segment_id, "ready");
}

StoreResult<OpenedArtifactContent> GopSegments::open_gop_artifact(std::string_view segment_id) {
    VANTOREL_TRY(segment, load_gop_segment(segment_id, "ready"));
    return artifacts_.open(segment.artifact_id);
}

StoreResult<ArtifactContent> GopSegments::read_gop_artifact_writing(std::string_view segment_id) {
    return read_segment_artifact(segment_id, "writing");
}

StoreResult<std::vector<GopFrameRow>> GopSegments::live_gop_frames(std::string_view segment_id) {
    auto w = core_.writer();
    return query_rows(
        w.db(),
        Cached{"SELECT frame_index, moment_id, is_keyframe, byte_offset, byte_length FROM gop_frames "
               "WHERE segment_id = ?1 ORDER BY frame_index"},
        [](Statement& s) {
            return GopFrameRow{narrow_or_zero<std::uint16_t>(s.int64(0)), s.text(1), s.int64(2) != 0,
                               narrow_or_zero<std::uint32_t>(s.int64(3)), narrow_or_zero<std::uint32_t>(s.int64(4))};
        },
        segment_id);
}

StoreResult<bool> GopSegments::has_live_gop_frame(std::string_view segment_id, std::uint16_t frame_index) {
    auto r = core_.reader();
    VANTOREL_TRY(found, query_first(
                            r.db(), Cached{"SELECT 1 FROM gop_frames WHERE segment_id = ?1 AND frame_index = ?2"},
                            [](Statement&) { return true; }, segment_id, std::int64_t{frame_index}));
    return found.has_value();
}

StoreResult<GopSegmentDetail> GopSegments::gop_segment_view(std::string_view segment_id) {
    VANTOREL_TRY(segment, load_gop_segment(segment_id, "ready"));
    VANTOREL_TRY(frames, live_gop_frames(segment_id));
    return GopSegmentDetail{std::move(segment), std::move(frames)};
}

StoreResult<PackStatusCounts> GopSegments::pack_status_counts() {
    auto w = core_.writer();
    Database& db = w.db();
    VANTOREL_TRY(running, count_where(db, "gop_pack_jobs", "state = 'running'"));
    VANTOREL_TRY(done, count_where(db, "gop_pack_jobs", "state = 'done'"));
    VANTOREL_TRY(failed, count_where(db, "gop_pack_jobs", "state = 'failed'"));
    VANTOREL_TRY(ready, count_where(db, "gop_segments", "status = 'ready'"));
    return PackStatusCounts{running, done, failed, ready};
}

StoreResult<std::uint64_t> GopSegments::rollback_orphans() {
    std::vector<std::string> segment_artifacts;
    std::uint64_t rolled_back = 0;
    {
        auto w = core_.writer();
        Database& db = w.db();
        VANTOREL_TRY(transaction, Transaction::begin(db));
        VANTOREL_TRY(segments, query_rows(db,
                                          "SELECT id FROM gop_segments WHERE status IN ('writing', 'failed') "
                                          "UNION SELECT segment_id FROM gop_pack_jobs "
                                          "WHERE state IN ('pending', 'running') AND segment_id IS NOT NULL "
                                          "UNION SELECT g.id FROM gop_segments g WHERE NOT EXISTS "
                                          "(SELECT 1 FROM moments m WHERE m.gop_segment_id = g.id)",
                                          read_text0));
        for (const std::string& segment_id : segments) {
            VANTOREL_TRY(artifact_id, remove_segment_rows(db, segment_id));
            if (artifact_id) segment_artifacts.push_back(std::move(*artifact_id));
        }
        // A pass killed after it published its segment did its work: the job is settled as done
        // with the ready segment that holds the run's first moment.
        VANTOREL_TRY_VOID(execute(db,
                                  "UPDATE gop_pack_jobs SET state = 'done', error = NULL, segment_id = ("
                                  "SELECT g.id FROM moments m JOIN gop_segments g ON g.id = m.gop_segment_id "
                                  "WHERE g.status = 'ready' AND m.id = json_extract(gop_pack_jobs.payload_json, "
                                  "'$.moment_ids[0]')), "
                                  "updated_at_ms = CAST(strftime('%s', 'now') AS INTEGER) * 1000 "
                                  "WHERE state IN ('pending', 'running') AND json_valid(payload_json) AND EXISTS ("
                                  "SELECT 1 FROM moments m JOIN gop_segments g ON g.id = m.gop_segment_id "
                                  "WHERE g.status = 'ready' AND m.id = json_extract(gop_pack_jobs.payload_json, "
                                  "'$.moment_ids[0]'))"));
        // Any other was cut off by a stop or a kill: it did not fail, and its stills, still unpacked,
        // are packed again by a later pass.
        VANTOREL_TRY_VOID(execute(db,
                                  "UPDATE gop_pack_jobs SET state = 'interrupted', "
                                  "error = COALESCE(error, 'the daemon stopped during the pass'), "
                                  "updated_at_ms = CAST(strftime('%s', 'now') AS INTEGER) * 1000 "
                                  "WHERE state IN ('pending', 'running')"));
        VANTOREL_TRY_VOID(transaction.commit());
        rolled_back = segments.size();
    }
    artifacts_.remove_files(segment_artifacts);
    return rolled_back;
}

StoreResult<std::uint64_t> GopSegments::reconcile_packed_stills() {
    auto segments = [&] {
        auto w = core_.writer();
        return query_rows(w.db(),
                          "SELECT DISTINCT m.gop_segment_id FROM moments m JOIN gop_segments g "
                          "ON g.id = m.gop_segment_id WHERE m.image_artifact_id IS NOT NULL AND g.status = 'ready'",
                          read_text0);
    }();
    if (!segments) return std::unexpected(segments.error());
    std::uint64_t dropped = 0;
    for (const std::string& segment_id : *segments) {
        // Stills go only once the segment that replaces them is known to decrypt.
        if (!read_gop_artifact(segment_id)) continue;
        VANTOREL_TRY(count, drop_unpinned_stills(segment_id));
        dropped += count;
    }
    return dropped;
}

StoreResult<std::uint64_t> GopSegments::cleanup_unreferenced_artifacts() {
    auto unreferenced = [&] {
        auto w = core_.writer();
        return query_rows(w.db(),
                          "SELECT id FROM artifacts WHERE content_type LIKE 'video/x-ivf%' "
                          "AND id NOT IN (SELECT artifact_id FROM gop_segments WHERE artifact_id IS NOT NULL)",
                          read_text0);
    }();
    if (!unreferenced) return std::unexpected(unreferenced.error());
    for (const std::string& id : *unreferenced) (void)artifacts_.remove(id);
    return unreferenced->size();
}

}  // namespace vantorel::store
