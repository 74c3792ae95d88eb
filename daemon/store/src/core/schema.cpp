#include "vantorel/store/core/schema.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "core/query.hpp"
#include "vantorel/common/try.hpp"
#include "vantorel/store/artifacts/artifact_envelope.hpp"
#include "vantorel/store/core/packable_moments.hpp"
#include "vantorel/store/search/index_text.hpp"
#include "vantorel/store/summaries/summary_slots.hpp"

namespace vantorel::store {

namespace {

// Every creation batch makes its tables in their current shape, so a new vault is made without a
// single ALTER TABLE (after each of which the engine reloads the whole schema). The column steps
// and the moments rebuild below widen only the tables that an older build made; a test checks
// that an upgraded vault ends with exactly the layout a new one begins with.
constexpr const char* kBaseTables = R"sql(
CREATE TABLE IF NOT EXISTS schema_meta (version INTEGER NOT NULL);
INSERT INTO schema_meta (version) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM schema_meta);
CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY,
  started_at_ms INTEGER NOT NULL,
  ended_at_ms INTEGER
);
CREATE TABLE IF NOT EXISTS artifacts (
  id TEXT PRIMARY KEY,
  content_type TEXT NOT NULL,
  byte_length INTEGER NOT NULL,
  format_version INTEGER NOT NULL DEFAULT 1,
  wrapped_key BLOB,
  wrapping_nonce BLOB
);
CREATE TABLE IF NOT EXISTS moments (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  captured_at_ms INTEGER NOT NULL,
  image_artifact_id TEXT REFERENCES artifacts(id),
  is_favorite INTEGER NOT NULL DEFAULT 0,
  accessibility_artifact_id TEXT REFERENCES artifacts(id),
  application_name TEXT,
  bundle_identifier TEXT,
  gop_segment_id TEXT,
  gop_index INTEGER,
  still_origin TEXT NOT NULL DEFAULT 'capture',
  width INTEGER,
  height INTEGER,
  window_title TEXT,
  url TEXT,
  document TEXT,
  thumbnail_artifact_id TEXT REFERENCES artifacts(id)
);
CREATE INDEX IF NOT EXISTS moments_session_time ON moments(session_id, captured_at_ms);
CREATE TABLE IF NOT EXISTS audio_segments (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  track TEXT NOT NULL,
  started_at_ms INTEGER NOT NULL,
  ended_at_ms INTEGER NOT NULL,
  audio_artifact_id TEXT NOT NULL REFERENCES artifacts(id),
  transcription_state TEXT NOT NULL DEFAULT 'pending',
  transcription_attempts INTEGER NOT NULL DEFAULT 0,
  transcription_error TEXT,
  transcription_next_attempt_ms INTEGER NOT NULL DEFAULT 0,
  transcription_updated_at_ms INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS text_evidence (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  moment_id TEXT REFERENCES moments(id) ON DELETE CASCADE,
  audio_segment_id TEXT REFERENCES audio_segments(id) ON DELETE CASCADE,
  source TEXT NOT NULL,
  text TEXT NOT NULL,
  started_at_ms INTEGER NOT NULL,
  ended_at_ms INTEGER,
  model_version TEXT NOT NULL,
  layout_json TEXT
);
CREATE VIRTUAL TABLE IF NOT EXISTS evidence_fts USING fts5(evidence_id UNINDEXED, text);
CREATE TABLE IF NOT EXISTS embeddings (
  evidence_id TEXT PRIMARY KEY REFERENCES text_evidence(id) ON DELETE CASCADE,
  vector_json TEXT NOT NULL,
  model_version TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS embeddings_model_version ON embeddings(model_version);
CREATE TABLE IF NOT EXISTS jobs (
  id TEXT PRIMARY KEY,
  capability TEXT NOT NULL,
  source_id TEXT NOT NULL,
  state TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  error TEXT
);
)sql";

constexpr const char* kBaseIndexes = R"sql(
CREATE INDEX IF NOT EXISTS moments_time_id ON moments(captured_at_ms, id);
CREATE INDEX IF NOT EXISTS text_evidence_moment_source ON text_evidence(moment_id, source);
CREATE INDEX IF NOT EXISTS text_evidence_audio_source ON text_evidence(audio_segment_id, source);
CREATE INDEX IF NOT EXISTS audio_segments_session_time ON audio_segments(session_id, started_at_ms, ended_at_ms);
)sql";

constexpr const char* kGopTables = R"sql(
CREATE TABLE IF NOT EXISTS idle_spans (
  id TEXT PRIMARY KEY,
  started_at_ms INTEGER NOT NULL,
  ended_at_ms INTEGER,
  reason TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS gop_segments (
  id TEXT PRIMARY KEY,
  artifact_id TEXT UNIQUE REFERENCES artifacts(id),
  codec TEXT NOT NULL,
  encoder TEXT NOT NULL,
  encoder_version TEXT,
  width INTEGER NOT NULL,
  height INTEGER NOT NULL,
  frame_count INTEGER NOT NULL,
  keyint INTEGER NOT NULL,
  started_at_ms INTEGER NOT NULL,
  ended_at_ms INTEGER NOT NULL,
  status TEXT NOT NULL,
  content_hash TEXT
);
CREATE TABLE IF NOT EXISTS gop_frames (
  segment_id TEXT NOT NULL REFERENCES gop_segments(id) ON DELETE CASCADE,
  frame_index INTEGER NOT NULL,
  moment_id TEXT NOT NULL UNIQUE REFERENCES moments(id) ON DELETE CASCADE,
  is_keyframe INTEGER NOT NULL,
  byte_offset INTEGER NOT NULL,
  byte_length INTEGER NOT NULL,
  content_hash TEXT NOT NULL,
  PRIMARY KEY (segment_id, frame_index)
);
CREATE TABLE IF NOT EXISTS gop_pack_jobs (
  id TEXT PRIMARY KEY,
  segment_id TEXT REFERENCES gop_segments(id),
  state TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL,
  heartbeat_at_ms INTEGER,
  payload_json TEXT NOT NULL,
  error TEXT
);
CREATE INDEX IF NOT EXISTS moments_gop ON moments(gop_segment_id, gop_index);
CREATE INDEX IF NOT EXISTS moments_hot_pack ON moments(captured_at_ms, gop_segment_id, is_favorite);
CREATE INDEX IF NOT EXISTS gop_pack_jobs_state ON gop_pack_jobs(state, heartbeat_at_ms);
CREATE INDEX IF NOT EXISTS idle_spans_open ON idle_spans(ended_at_ms, started_at_ms);
)sql";

constexpr const char* kMomentIndexes = R"sql(
CREATE INDEX IF NOT EXISTS moments_session_time ON moments(session_id, captured_at_ms);
CREATE INDEX IF NOT EXISTS moments_gop ON moments(gop_segment_id, gop_index);
CREATE INDEX IF NOT EXISTS moments_hot_pack ON moments(captured_at_ms, gop_segment_id, is_favorite);
CREATE INDEX IF NOT EXISTS moments_time_id ON moments(captured_at_ms, id);
)sql";

constexpr const char* kFinishInterruptedRebuild = R"sql(
PRAGMA foreign_keys = OFF;
DROP TABLE moments;
ALTER TABLE moments_v7 RENAME TO moments;
PRAGMA foreign_keys = ON;
)sql";

// Foreign keys are off while the old table goes, so evidence and frames that refer to moments
// survive the drop and refer to the new table under the same ids.
constexpr const char* kRebuildMoments = R"sql(
PRAGMA foreign_keys = OFF;
CREATE TABLE moments_v7 (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  captured_at_ms INTEGER NOT NULL,
  image_artifact_id TEXT REFERENCES artifacts(id),
  is_favorite INTEGER NOT NULL DEFAULT 0,
  accessibility_artifact_id TEXT REFERENCES artifacts(id),
  application_name TEXT,
  bundle_identifier TEXT,
  gop_segment_id TEXT,
  gop_index INTEGER,
  still_origin TEXT NOT NULL DEFAULT 'capture',
  width INTEGER,
  height INTEGER
);
INSERT INTO moments_v7 (id, session_id, captured_at_ms, image_artifact_id, is_favorite,
  accessibility_artifact_id, application_name, bundle_identifier, gop_segment_id, gop_index,
  still_origin, width, height)
SELECT id, session_id, captured_at_ms, image_artifact_id, is_favorite,
  accessibility_artifact_id, application_name, bundle_identifier, gop_segment_id, gop_index,
  COALESCE(still_origin, 'capture'), width, height
FROM moments;
DROP TABLE moments;
ALTER TABLE moments_v7 RENAME TO moments;
PRAGMA foreign_keys = ON;
)sql";

constexpr const char* kMemories = R"sql(
CREATE TABLE IF NOT EXISTS memories (
  id TEXT PRIMARY KEY,
  start_ms INTEGER NOT NULL,
  end_ms INTEGER NOT NULL,
  moment_id TEXT,
  application_name TEXT,
  bundle_identifier TEXT,
  window_title TEXT,
  url TEXT,
  document TEXT,
  summary TEXT NOT NULL,
  fingerprint TEXT NOT NULL,
  model_version TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS memories_time ON memories(start_ms, end_ms);
CREATE INDEX IF NOT EXISTS memories_fingerprint ON memories(fingerprint);
)sql";

constexpr const char* kEvidenceSessionIndex =
    "CREATE INDEX IF NOT EXISTS text_evidence_session_source ON text_evidence(session_id, source, started_at_ms);";

constexpr const char* kConversations = R"sql(
CREATE TABLE IF NOT EXISTS conversations (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS conversations_updated ON conversations(updated_at_ms DESC);
CREATE TABLE IF NOT EXISTS conversation_messages (
  id TEXT PRIMARY KEY,
  conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  content TEXT NOT NULL,
  tool_log TEXT,
  created_at_ms INTEGER NOT NULL,
  reasoning TEXT,
  status TEXT,
  usage_json TEXT
);
CREATE INDEX IF NOT EXISTS conversation_messages_thread ON conversation_messages(conversation_id, created_at_ms);
)sql";

constexpr const char* kSlotSummaries = R"sql(
CREATE TABLE IF NOT EXISTS slot_summaries (
  id TEXT PRIMARY KEY,
  slot_start_ms INTEGER NOT NULL,
  slot_end_ms INTEGER NOT NULL,
  local_day TEXT NOT NULL,
  state TEXT NOT NULL,
  generation INTEGER NOT NULL DEFAULT 1,
  schema_version INTEGER NOT NULL,
  facts_json TEXT NOT NULL,
  theme_key TEXT,
  artifacts_json TEXT,
  title TEXT,
  bullets_json TEXT,
  category TEXT,
  confidence REAL,
  evidence_json TEXT NOT NULL,
  producer TEXT,
  produced_at_ms INTEGER,
  input_tokens INTEGER,
  output_tokens INTEGER,
  latency_ms INTEGER,
  description TEXT,
  threads_json TEXT,
  entities_json TEXT,
  decisions_json TEXT,
  not_captured_json TEXT
);
CREATE UNIQUE INDEX IF NOT EXISTS slot_summaries_slot ON slot_summaries(slot_start_ms);
CREATE INDEX IF NOT EXISTS slot_summaries_day ON slot_summaries(local_day, slot_start_ms);
)sql";

constexpr const char* kTermFrequencies = R"sql(
CREATE TABLE IF NOT EXISTS text_df (
  kind INTEGER NOT NULL,
  key TEXT NOT NULL,
  df INTEGER NOT NULL,
  last_seen_ms INTEGER NOT NULL,
  PRIMARY KEY (kind, key)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS text_df_meta (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  watermark_ms INTEGER NOT NULL,
  slot_count INTEGER NOT NULL
);
)sql";

constexpr const char* kTranscriptionQueue = R"sql(
UPDATE audio_segments SET transcription_state = 'done'
WHERE EXISTS (SELECT 1 FROM text_evidence
              WHERE text_evidence.audio_segment_id = audio_segments.id AND text_evidence.source = 'transcript');
CREATE INDEX IF NOT EXISTS audio_segments_transcription_queue
  ON audio_segments(transcription_state, transcription_next_attempt_ms, started_at_ms);
)sql";

// Indexes on the columns that refer to artifacts: deleting an artifact row makes the engine look
// for referring rows, which without these is a scan of every moment per deleted artifact.
constexpr const char* kArtifactReferenceIndexes = R"sql(
CREATE INDEX IF NOT EXISTS moments_image_artifact ON moments(image_artifact_id);
CREATE INDEX IF NOT EXISTS moments_accessibility_artifact ON moments(accessibility_artifact_id);
CREATE INDEX IF NOT EXISTS moments_thumbnail_artifact ON moments(thumbnail_artifact_id);
CREATE INDEX IF NOT EXISTS audio_segments_audio_artifact ON audio_segments(audio_artifact_id);
)sql";

// The running total of what counts toward the storage limit, kept by the engine itself in the
// statement that adds, removes or resizes an artifact row, so every writer keeps it whatever its
// path (and a build that never reads it keeps it too). Seeded from a full sum when first made.
// 44 is the envelope overhead each stored file adds to its plaintext.
static_assert(kArtifactEnvelopeOverhead == 44);
constexpr const char* kArtifactTotals = R"sql(
CREATE TABLE IF NOT EXISTS artifact_totals (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  stored_bytes INTEGER NOT NULL
);
INSERT INTO artifact_totals (id, stored_bytes)
  SELECT 1, (SELECT COALESCE(SUM(byte_length + 44), 0) FROM artifacts)
  WHERE NOT EXISTS (SELECT 1 FROM artifact_totals);
CREATE TRIGGER IF NOT EXISTS artifact_totals_insert AFTER INSERT ON artifacts BEGIN
  UPDATE artifact_totals SET stored_bytes = stored_bytes + NEW.byte_length + 44 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS artifact_totals_delete AFTER DELETE ON artifacts BEGIN
  UPDATE artifact_totals SET stored_bytes = stored_bytes - OLD.byte_length - 44 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS artifact_totals_resize AFTER UPDATE OF byte_length ON artifacts BEGIN
  UPDATE artifact_totals SET stored_bytes = stored_bytes - OLD.byte_length + NEW.byte_length WHERE id = 1;
END;
)sql";

// The moments whose still was found gone when the packer came to it, so that no later pass reads
// for it again. A table of its own, which a build that does not know it leaves alone.
constexpr const char* kMissingStills = R"sql(
CREATE TABLE IF NOT EXISTS missing_stills (
  moment_id TEXT PRIMARY KEY REFERENCES moments(id) ON DELETE CASCADE,
  noted_at_ms INTEGER NOT NULL
) WITHOUT ROWID;
)sql";

StoreResult<std::int64_t> single_int(Database& db, std::string_view sql) {
    auto value = query_first(db, sql, read_int0);
    if (!value) return std::unexpected(value.error());
    return value->value_or(0);
}

// The version as the rest of the sequence sees it: a missing row or a value outside the
// unsigned 32-bit range counts as 0.
StoreResult<std::int64_t> read_stored_version(Database& db) {
    auto version = single_int(db, "SELECT version FROM schema_meta");
    if (!version) return std::unexpected(version.error());
    if (*version < 0 || *version > std::numeric_limits<std::uint32_t>::max()) return 0;
    return *version;
}

// Adds each definition whose column (the text before its first space) the table lacks.
StoreResult<void> add_missing_columns(Database& db, std::string_view table,
                                      std::initializer_list<std::string_view> definitions) {
    auto existing = table_column_names(db, table);
    if (!existing) return std::unexpected(existing.error());
    for (const std::string_view definition : definitions) {
        const std::string_view name = definition.substr(0, definition.find(' '));
        if (std::find(existing->begin(), existing->end(), name) != existing->end()) continue;
        const std::string sql = fmt::format("ALTER TABLE {} ADD COLUMN {}", table, definition);
        if (auto added = db.exec(sql.c_str()); !added) return added;
    }
    return {};
}

StoreResult<void> migrate_schema_6(Database& db) {
    if (auto added =
            add_missing_columns(db, "moments",
                                {"gop_segment_id TEXT", "gop_index INTEGER",
                                 "still_origin TEXT NOT NULL DEFAULT 'capture'", "width INTEGER", "height INTEGER"});
        !added) {
        return added;
    }
    return db.exec(kGopTables);
}

StoreResult<void> add_moment_identity_columns(Database& db) {
    return add_missing_columns(
        db, "moments",
        {"accessibility_artifact_id TEXT REFERENCES artifacts(id)", "application_name TEXT", "bundle_identifier TEXT"});
}

StoreResult<bool> image_artifact_not_null(Database& db) {
    auto columns = query_rows(db, "PRAGMA table_info(moments)", [](Statement& s) {
        return std::pair{s.text(1), s.int64(3)};
    });
    if (!columns) return std::unexpected(columns.error());
    return std::any_of(columns->begin(), columns->end(),
                       [](const auto& column) { return column.first == "image_artifact_id" && column.second == 1; });
}

StoreResult<void> rebuild_moments(Database& db) {
    auto leftover = table_exists(db, "moments_v7");
    if (!leftover) return std::unexpected(leftover.error());
    if (*leftover) {
        auto moments_rows = single_int(db, "SELECT COUNT(*) FROM moments");
        if (!moments_rows) return std::unexpected(moments_rows.error());
        auto rebuilt_rows = single_int(db, "SELECT COUNT(*) FROM moments_v7");
        if (!rebuilt_rows) return std::unexpected(rebuilt_rows.error());
        if (*moments_rows == 0 && *rebuilt_rows > 0) {
            // Interrupted after the old table was dropped: the empty `moments` is the base batch's.
            if (auto finished = db.exec(kFinishInterruptedRebuild); !finished) return finished;
            if (auto indexed = db.exec(kMomentIndexes); !indexed) return indexed;
        } else if (auto dropped = db.exec("DROP TABLE moments_v7"); !dropped) {
            return dropped;
        }
    }
    auto needs_rebuild = image_artifact_not_null(db);
    if (!needs_rebuild) return std::unexpected(needs_rebuild.error());
    if (!*needs_rebuild) return {};
    if (auto rebuilt = db.exec(kRebuildMoments); !rebuilt) return rebuilt;
    return db.exec(kMomentIndexes);
}

StoreResult<void> migrate_schema_8(Database& db) {
    return add_missing_columns(db, "moments", {"window_title TEXT", "url TEXT", "document TEXT"});
}

StoreResult<void> migrate_schema_10(Database& db) {
    return add_missing_columns(db, "text_evidence", {"layout_json TEXT"});
}

StoreResult<void> migrate_schema_12(Database& db) {
    return add_missing_columns(db, "moments", {"thumbnail_artifact_id TEXT REFERENCES artifacts(id)"});
}

StoreResult<void> migrate_schema_16(Database& db) {
    return add_missing_columns(db, "slot_summaries",
                               {"description TEXT", "threads_json TEXT", "entities_json TEXT", "decisions_json TEXT",
                                "not_captured_json TEXT"});
}

// Inside the sequence's transaction, so a failure leaves the old index untouched.
StoreResult<void> migrate_schema_18(Database& db, std::int64_t stored_version) {
    if (stored_version >= 18) return {};
    if (auto cleared = db.exec("DELETE FROM evidence_fts"); !cleared) return cleared;
    auto evidence = query_rows(db, "SELECT id, text FROM text_evidence", [](Statement& s) {
        return std::pair{s.text(0), index_text(s.text(1))};
    });
    if (!evidence) return std::unexpected(evidence.error());
    auto insert = db.prepare("INSERT INTO evidence_fts (evidence_id, text) VALUES (?1, ?2)");
    if (!insert) return std::unexpected(insert.error());
    for (const auto& [id, text] : *evidence) {
        insert->reset();
        insert->bind_all(id, text);
        if (auto inserted = insert->run(); !inserted) return inserted;
    }
    return {};
}

StoreResult<void> migrate_schema_19(Database& db) {
    return add_missing_columns(db, "conversation_messages", {"reasoning TEXT", "status TEXT", "usage_json TEXT"});
}

StoreResult<void> migrate_schema_20(Database& db, std::int64_t stored_version) {
    if (auto created = db.exec("CREATE TABLE IF NOT EXISTS vault_meta (key TEXT PRIMARY KEY, value_int INTEGER);");
        !created) {
        return created;
    }
    if (stored_version >= 20) return {};
    auto cutover = read_summary_slot_cutover(db);
    if (!cutover) return std::unexpected(cutover.error());
    if (*cutover) return {};
    auto newest =
        query_first(db, "SELECT MAX(captured_at_ms) FROM moments", [](Statement& s) { return s.optional_int64(0); });
    if (!newest) return std::unexpected(newest.error());
    const std::optional<std::int64_t> newest_ms = newest->value_or(std::nullopt);
    if (!newest_ms) return {};
    const std::int64_t start = slot_start_for_duration(*newest_ms, kHalfHourSlotMs);
    const std::int64_t end = start > std::numeric_limits<std::int64_t>::max() - kHalfHourSlotMs
                                 ? std::numeric_limits<std::int64_t>::max()
                                 : start + kHalfHourSlotMs;
    auto inserted =
        execute(db, "INSERT INTO vault_meta (key, value_int) VALUES (?1, ?2)", "summary_slot_cutover_ms", end);
    if (!inserted) return std::unexpected(inserted.error());
    return {};
}

StoreResult<void> migrate_schema_21(Database& db) {
    if (auto added = add_missing_columns(
            db, "audio_segments",
            {"transcription_state TEXT NOT NULL DEFAULT 'pending'", "transcription_attempts INTEGER NOT NULL DEFAULT 0",
             "transcription_error TEXT", "transcription_next_attempt_ms INTEGER NOT NULL DEFAULT 0",
             "transcription_updated_at_ms INTEGER NOT NULL DEFAULT 0"});
        !added) {
        return added;
    }
    return db.exec(kTranscriptionQueue);
}

// Rows that predate these columns are legacy files, hence the default of 0 here.
StoreResult<void> migrate_artifact_columns(Database& db) {
    return add_missing_columns(
        db, "artifacts", {"format_version INTEGER NOT NULL DEFAULT 0", "wrapped_key BLOB", "wrapping_nonce BLOB"});
}

StoreResult<void> refuse_newer_schema(Database& db) {
    auto has_meta = table_exists(db, "schema_meta");
    if (!has_meta) return std::unexpected(has_meta.error());
    if (!*has_meta) return {};
    auto version = query_first(db, "SELECT version FROM schema_meta", [](Statement& s) { return s.optional_int64(0); });
    if (!version) return std::unexpected(version.error());
    const std::optional<std::int64_t> stored = version->value_or(std::nullopt);
    if (stored && *stored > kCurrentSchemaVersion) {
        return std::unexpected(StoreError::unsupported_schema_version(*stored));
    }
    return {};
}

}  // namespace

namespace {

constexpr const char* kFullTextRowIndex = "evidence_fts_content_evidence";

StoreResult<bool> schema_entry_exists(Database& db, std::string_view type, std::string_view name) {
    auto count =
        query_first(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = ?1 AND name = ?2", read_int0, type, name);
    if (!count) return std::unexpected(count.error());
    return count->value_or(0) > 0;
}

}  // namespace

StoreResult<bool> table_exists(Database& db, std::string_view table) {
    return schema_entry_exists(db, "table", table);
}

StoreResult<std::vector<std::string>> table_column_names(Database& db, std::string_view table) {
    return query_rows(db, fmt::format("PRAGMA table_info({})", table), [](Statement& s) { return s.text(1); });
}

namespace {

// A deletion from the full-text table takes the row's words out of the index's pages at once
// (rewriting the pages that hold them) instead of marking them deleted until the segments are
// merged, so a clearing costs what it takes, not a rewrite of the whole index. A vault found with
// it off and a clearing cut short (by an older build, or one of many rows, which turns it off
// until its merge) may hold that clearing's words in pages still: it owes one merge of the whole
// index, which the clearing's finishing does.
StoreResult<void> delete_full_text_words_at_once(Database& db) {
    VANTOREL_TRY(on, query_first(db, "SELECT v FROM evidence_fts_config WHERE k = 'secure-delete'", read_int0));
    if (on.value_or(0) == 1) return {};
    VANTOREL_TRY(kept, query_first(db, "SELECT COUNT(*) FROM vault_meta WHERE substr(key, 1, ?1) = ?2", read_int0,
                                   static_cast<std::int64_t>(kHistoryClearingKeyPrefix.size()),
                                   std::string(kHistoryClearingKeyPrefix)));
    if (kept.value_or(0) > 0) {
        VANTOREL_TRY_VOID(execute(db, "INSERT OR REPLACE INTO vault_meta (key, value_int) VALUES (?1, 1)",
                                  std::string(kFullTextMergeOwedKey)));
    }
    return db.exec("INSERT INTO evidence_fts (evidence_fts, rank) VALUES ('secure-delete', 1);");
}

// A deletion that takes its words out of the index's pages looks for each word in every segment
// of the index, so its cost grows with their number. The index's upkeep (SearchIndex::
// merge_segments) merges any level of it that holds two segments or more, so that the index keeps
// about one segment a level, a few in all.
StoreResult<void> merge_levels_of_two_segments(Database& db) {
    VANTOREL_TRY(level, query_first(db, "SELECT v FROM evidence_fts_config WHERE k = 'usermerge'", read_int0));
    if (level.value_or(0) == 2) return {};
    return db.exec("INSERT INTO evidence_fts (evidence_fts, rank) VALUES ('usermerge', 2);");
}

}  // namespace

StoreResult<void> make_full_text_row_index(Database& db, std::int64_t at_most_rows) {
    // The largest rowid stands for the number of rows, read in one step down the table.
    VANTOREL_TRY(rows, query_first(db, "SELECT MAX(id) FROM evidence_fts_content",
                                   [](Statement& s) { return s.optional_int64(0); }));
    if (rows && *rows && **rows > at_most_rows) return {};
    const std::string create =
        fmt::format("CREATE INDEX IF NOT EXISTS {} ON evidence_fts_content(c0);", kFullTextRowIndex);
    return db.exec(create.c_str());
}

StoreResult<bool> has_full_text_row_index(Database& db) {
    return schema_entry_exists(db, "index", kFullTextRowIndex);
}

namespace {

StoreResult<void> run_schema_steps(Database& db) {
    if (auto created = db.exec(kBaseTables); !created) return created;
    auto stored_version = read_stored_version(db);
    if (!stored_version) return std::unexpected(stored_version.error());
    const auto steps = {
        +[](Database& d) { return d.exec(kBaseIndexes); },
        +[](Database& d) { return migrate_schema_6(d); },
        +[](Database& d) { return add_moment_identity_columns(d); },
        +[](Database& d) { return rebuild_moments(d); },
        +[](Database& d) { return migrate_schema_8(d); },
        +[](Database& d) { return d.exec(kMemories); },
        +[](Database& d) { return migrate_schema_10(d); },
        +[](Database& d) { return d.exec(kEvidenceSessionIndex); },
        +[](Database& d) { return migrate_schema_12(d); },
        +[](Database& d) { return d.exec(kConversations); },
        +[](Database& d) { return d.exec(kSlotSummaries); },
        +[](Database& d) { return d.exec(kTermFrequencies); },
        +[](Database& d) { return migrate_schema_16(d); },
    };
    for (auto step : steps) {
        if (auto done = step(db); !done) return done;
    }
    if (auto done = migrate_schema_18(db, *stored_version); !done) return done;
    if (auto done = migrate_schema_19(db); !done) return done;
    if (auto done = migrate_schema_20(db, *stored_version); !done) return done;
    if (auto done = migrate_schema_21(db); !done) return done;
    if (auto done = migrate_artifact_columns(db); !done) return done;
    if (auto done = db.exec(kArtifactReferenceIndexes); !done) return done;
    // Made once, in one read of the moments' rows: what every idle pass of an older build read,
    // every five seconds. It holds a few hundred rows.
    if (auto done = db.exec(kPackableMomentsIndex); !done) return done;
    if (auto done = make_full_text_row_index(db, kFullTextRowsIndexedAtOpening); !done) return done;
    if (auto done = delete_full_text_words_at_once(db); !done) return done;
    if (auto done = merge_levels_of_two_segments(db); !done) return done;
    if (auto done = db.exec(kArtifactTotals); !done) return done;
    if (auto done = db.exec(kMissingStills); !done) return done;
    auto write_version = db.prepare("UPDATE schema_meta SET version = ?1");
    if (!write_version) return std::unexpected(write_version.error());
    write_version->bind_all(kCurrentSchemaVersion);
    return write_version->run();
}

}  // namespace

// One transaction for the whole sequence: one commit to make a vault, and an opening that fails
// part-way leaves the database as it found it. Foreign keys are switched off around it (inside a
// transaction the switch is ignored), so that the moments rebuild drops the old table without
// cascading into the rows that refer to it; they are back on before the vault is used.
StoreResult<void> run_schema_sequence(Database& db) {
    if (auto refused = refuse_newer_schema(db); !refused) return refused;
    if (auto off = db.exec("PRAGMA foreign_keys = OFF;"); !off) return off;
    StoreResult<void> outcome = [&]() -> StoreResult<void> {
        auto transaction = Transaction::begin(db);
        if (!transaction) return std::unexpected(transaction.error());
        if (auto done = run_schema_steps(db); !done) return done;
        return transaction->commit();
    }();
    if (auto on = db.exec("PRAGMA foreign_keys = ON;"); !on && outcome) return on;
    return outcome;
}

}  // namespace vantorel::store
