#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

#include "vantorel/store/search/index_text.hpp"
#include "vantorel/test_support/vault_fixture.hpp"
#include "vantorel/test_support/scoped_time_zone.hpp"

namespace vantorel::store {
namespace {

using test_support::test_vault_key;
using test_support::VaultTest;

std::set<std::string> names(Database& db, const std::string& sql) {
    std::set<std::string> result;
    auto stmt = db.prepare(sql);
    while (stmt && *stmt->step()) result.insert(stmt->text(0));
    return result;
}

class SchemaTest : public VaultTest {
protected:
    // A database under the vault's derived key holding exactly `sql`, as an older build left it.
    void write_old_vault(const std::string& sql) {
        std::filesystem::create_directories(data_dir());
        exec(sql);
        raw_ = Database();
    }

    void use_time_zone(const char* zone) { zone_.emplace(zone); }

    std::optional<test_support::ScopedTimeZone> zone_;
};

// Version 17 forms: moments without identity, GOP or context columns and with a NOT NULL
// still; artifacts without the envelope columns; audio without the queue columns.
constexpr const char* kVersion17Vault = R"sql(
CREATE TABLE schema_meta (version INTEGER NOT NULL);
INSERT INTO schema_meta VALUES (17);
CREATE TABLE sessions (id TEXT PRIMARY KEY, started_at_ms INTEGER NOT NULL, ended_at_ms INTEGER);
CREATE TABLE artifacts (id TEXT PRIMARY KEY, content_type TEXT NOT NULL, byte_length INTEGER NOT NULL);
CREATE TABLE moments (id TEXT PRIMARY KEY, session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  captured_at_ms INTEGER NOT NULL, image_artifact_id TEXT NOT NULL REFERENCES artifacts(id),
  is_favorite INTEGER NOT NULL DEFAULT 0);
CREATE TABLE audio_segments (id TEXT PRIMARY KEY, session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  track TEXT NOT NULL, started_at_ms INTEGER NOT NULL, ended_at_ms INTEGER NOT NULL,
  audio_artifact_id TEXT NOT NULL REFERENCES artifacts(id));
CREATE TABLE text_evidence (id TEXT PRIMARY KEY, session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  moment_id TEXT REFERENCES moments(id) ON DELETE CASCADE,
  audio_segment_id TEXT REFERENCES audio_segments(id) ON DELETE CASCADE, source TEXT NOT NULL, text TEXT NOT NULL,
  started_at_ms INTEGER NOT NULL, ended_at_ms INTEGER, model_version TEXT NOT NULL);
CREATE VIRTUAL TABLE evidence_fts USING fts5(evidence_id UNINDEXED, text);
INSERT INTO evidence_fts VALUES ('stale', 'left from an older index');
INSERT INTO sessions VALUES ('s1', 1704060000000, NULL);
INSERT INTO artifacts VALUES ('a1', 'image/jpeg', 100), ('a2', 'audio/mp4', 200);
INSERT INTO moments VALUES ('m1', 's1', 1704067623000, 'a1', 1);
INSERT INTO audio_segments VALUES ('seg1', 's1', 'system', 1704067600000, 1704067700000, 'a2');
INSERT INTO text_evidence VALUES ('e1', 's1', 'm1', NULL, 'ocr', 'hello 日本語', 1704067623000, NULL, 'ocr-1'),
  ('e2', 's1', NULL, 'seg1', 'transcript', 'spoken words', 1704067600000, 1704067700000, 'asr-1');
)sql";

// A vault's layout, whichever statements made it: every table with its columns, foreign keys
// and indexes (with their keys), and the text of every trigger and virtual table.
std::string layout_of(Database& db) {
    static constexpr const char* kParts[] = {
        "SELECT name || ' ' || type || ' wr=' || wr || ' strict=' || strict FROM pragma_table_list "
        "WHERE schema = 'main' AND name NOT LIKE 'sqlite_%' ORDER BY name",
        "SELECT t.name || '.' || c.cid || ' ' || c.name || ' ' || c.type || ' notnull=' || c.\"notnull\" || "
        "' default=' || IFNULL(c.dflt_value, '-') || ' pk=' || c.pk || ' hidden=' || c.hidden "
        "FROM pragma_table_list t, pragma_table_xinfo(t.name) c "
        "WHERE t.schema = 'main' AND t.name NOT LIKE 'sqlite_%' ORDER BY t.name, c.cid",
        "SELECT t.name || ' fk ' || f.id || '.' || f.seq || ' ' || f.\"from\" || ' -> ' || f.\"table\" || '(' || "
        "IFNULL(f.\"to\", '-') || ') ' || f.on_update || ' ' || f.on_delete || ' ' || f.match "
        "FROM pragma_table_list t, pragma_foreign_key_list(t.name) f "
        "WHERE t.schema = 'main' AND t.name NOT LIKE 'sqlite_%' ORDER BY t.name, f.id, f.seq",
        "SELECT t.name || ' index ' || i.name || ' unique=' || i.\"unique\" || ' origin=' || i.origin || "
        "' partial=' || i.partial FROM pragma_table_list t, pragma_index_list(t.name) i "
        "WHERE t.schema = 'main' AND t.name NOT LIKE 'sqlite_%' ORDER BY t.name, i.name",
        "SELECT i.name || ' ' || x.seqno || ' ' || IFNULL(x.name, '-') || ' desc=' || x.desc || ' ' || x.coll || "
        "' key=' || x.key FROM sqlite_master i, pragma_index_xinfo(i.name) x WHERE i.type = 'index' "
        "ORDER BY i.name, x.seqno",
        "SELECT name || ': ' || sql FROM sqlite_master WHERE type = 'trigger' OR sql LIKE 'CREATE VIRTUAL TABLE%' "
        "ORDER BY name",
    };
    std::string layout;
    for (const char* part : kParts) {
        auto stmt = db.prepare(part);
        EXPECT_TRUE(stmt) << part;
        while (stmt && *stmt->step()) layout += stmt->text(0) + "\n";
    }
    return layout;
}

// The first shape of every table that a later column step widens, as the earliest builds made
// them: a vault upgraded from these must end exactly as a new vault begins.
constexpr const char* kFirstShapesVault = R"sql(
CREATE TABLE schema_meta (version INTEGER NOT NULL);
INSERT INTO schema_meta VALUES (1);
CREATE TABLE sessions (id TEXT PRIMARY KEY, started_at_ms INTEGER NOT NULL, ended_at_ms INTEGER);
CREATE TABLE artifacts (id TEXT PRIMARY KEY, content_type TEXT NOT NULL, byte_length INTEGER NOT NULL,
  format_version INTEGER NOT NULL DEFAULT 1, wrapped_key BLOB, wrapping_nonce BLOB);
CREATE TABLE moments (id TEXT PRIMARY KEY, session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  captured_at_ms INTEGER NOT NULL, image_artifact_id TEXT NOT NULL REFERENCES artifacts(id),
  is_favorite INTEGER NOT NULL DEFAULT 0, accessibility_artifact_id TEXT REFERENCES artifacts(id),
  application_name TEXT, bundle_identifier TEXT);
CREATE INDEX moments_session_time ON moments(session_id, captured_at_ms);
CREATE TABLE audio_segments (id TEXT PRIMARY KEY, session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  track TEXT NOT NULL, started_at_ms INTEGER NOT NULL, ended_at_ms INTEGER NOT NULL,
  audio_artifact_id TEXT NOT NULL REFERENCES artifacts(id));
CREATE TABLE text_evidence (id TEXT PRIMARY KEY, session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  moment_id TEXT REFERENCES moments(id) ON DELETE CASCADE,
  audio_segment_id TEXT REFERENCES audio_segments(id) ON DELETE CASCADE, source TEXT NOT NULL, text TEXT NOT NULL,
  started_at_ms INTEGER NOT NULL, ended_at_ms INTEGER, model_version TEXT NOT NULL);
CREATE TABLE conversations (id TEXT PRIMARY KEY, title TEXT NOT NULL, created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL);
CREATE TABLE conversation_messages (id TEXT PRIMARY KEY,
  conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE, role TEXT NOT NULL,
  content TEXT NOT NULL, tool_log TEXT, created_at_ms INTEGER NOT NULL);
CREATE TABLE slot_summaries (id TEXT PRIMARY KEY, slot_start_ms INTEGER NOT NULL, slot_end_ms INTEGER NOT NULL,
  local_day TEXT NOT NULL, state TEXT NOT NULL, generation INTEGER NOT NULL DEFAULT 1,
  schema_version INTEGER NOT NULL, facts_json TEXT NOT NULL, theme_key TEXT, artifacts_json TEXT, title TEXT,
  bullets_json TEXT, category TEXT, confidence REAL, evidence_json TEXT NOT NULL, producer TEXT,
  produced_at_ms INTEGER, input_tokens INTEGER, output_tokens INTEGER, latency_ms INTEGER);
)sql";

// A new vault is made by the creation batches alone; an old one gets the same layout from the
// column steps and the moments rebuild, so the two ways cannot drift apart.
TEST_F(SchemaTest, NewAndUpgradedVaultsEndWithOneLayout) {
    open_vault();
    const std::string fresh = layout_of(raw());
    EXPECT_NE(fresh.find("moments.16 thumbnail_artifact_id"), std::string::npos) << fresh;
    vault_.reset();
    raw_ = Database();
    std::filesystem::remove_all(data_dir());

    write_old_vault(kFirstShapesVault);
    open_vault();
    EXPECT_EQ(layout_of(raw()), fresh);
    EXPECT_EQ(count("SELECT version FROM schema_meta"), 21);
    EXPECT_EQ(count("SELECT stored_bytes FROM artifact_totals"), 0);
}

TEST_F(SchemaTest, FreshVaultHasTheCurrentLayout) {
    open_vault();
    const std::set<std::string> tables = {"artifacts",      "audio_segments", "conversation_messages",
                                          "conversations",  "embeddings",     "evidence_fts",
                                          "gop_frames",     "gop_pack_jobs",  "gop_segments",
                                          "idle_spans",     "jobs",           "memories",
                                          "moments",        "schema_meta",    "sessions",
                                          "slot_summaries", "text_df",        "text_df_meta",
                                          "text_evidence",  "vault_meta",     "artifact_totals",
                                          "missing_stills"};
    EXPECT_EQ(names(raw(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'evidence_fts_%'"),
              tables);
    const std::set<std::string> indexes = {"audio_segments_session_time",
                                           "audio_segments_transcription_queue",
                                           "conversation_messages_thread",
                                           "conversations_updated",
                                           "embeddings_model_version",
                                           "evidence_fts_content_evidence",
                                           "gop_pack_jobs_state",
                                           "idle_spans_open",
                                           "memories_fingerprint",
                                           "memories_time",
                                           "moments_gop",
                                           "moments_hot_pack",
                                           "moments_packable",
                                           "moments_session_time",
                                           "moments_image_artifact",
                                           "moments_accessibility_artifact",
                                           "moments_thumbnail_artifact",
                                           "audio_segments_audio_artifact",
                                           "moments_time_id",
                                           "slot_summaries_day",
                                           "slot_summaries_slot",
                                           "text_evidence_audio_source",
                                           "text_evidence_moment_source",
                                           "text_evidence_session_source"};
    EXPECT_EQ(
        names(raw(), "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_autoindex_%'"),
        indexes);

    std::vector<std::string> columns;
    auto info = raw().prepare("PRAGMA table_info(moments)");
    while (*info->step()) {
        columns.push_back(info->text(1));
        if (columns.back() == "image_artifact_id") {
            EXPECT_EQ(info->int64(3), 0);
        }
    }
    EXPECT_EQ(columns,
              (std::vector<std::string>{"id", "session_id", "captured_at_ms", "image_artifact_id", "is_favorite",
                                        "accessibility_artifact_id", "application_name", "bundle_identifier",
                                        "gop_segment_id", "gop_index", "still_origin", "width", "height",
                                        "window_title", "url", "document", "thumbnail_artifact_id"}));
    exec("INSERT INTO artifacts (id, content_type, byte_length) VALUES ('x', 'image/jpeg', 1)");
    EXPECT_EQ(count("SELECT format_version FROM artifacts WHERE id = 'x'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vault_meta"), 0);
    EXPECT_EQ(count("SELECT version FROM schema_meta"), 21);
}

TEST_F(SchemaTest, FreshVaultEnforcesItsConstraints) {
    open_vault();
    exec(
        "INSERT INTO sessions VALUES ('s', 1, NULL); INSERT INTO artifacts (id, content_type, byte_length) "
        "VALUES ('a', 'image/jpeg', 1); INSERT INTO moments (id, session_id, captured_at_ms, image_artifact_id) "
        "VALUES ('m', 's', 1, 'a'), ('still-less', 's', 2, NULL)");
    EXPECT_FALSE(raw().exec("DELETE FROM artifacts WHERE id = 'a'"));
    EXPECT_FALSE(raw().exec("INSERT INTO text_df_meta VALUES (2, 0, 0)"));
    exec(
        "INSERT INTO slot_summaries (id, slot_start_ms, slot_end_ms, local_day, state, schema_version, facts_json, "
        "evidence_json) VALUES ('a', 0, 1, 'd', 's', 1, '{}', '[]')");
    EXPECT_FALSE(
        raw().exec("INSERT INTO slot_summaries (id, slot_start_ms, slot_end_ms, local_day, state, "
                   "schema_version, facts_json, evidence_json) VALUES ('b', 0, 1, 'd', 's', 1, '{}', '[]')"));
}

TEST_F(SchemaTest, Version17VaultIsUpgradedWithItsRowsIntact) {
    use_time_zone("Asia/Kathmandu");  // UTC+05:45: a half-hour slot starts at :15 or :45 UTC
    write_old_vault(kVersion17Vault);
    open_vault();

    EXPECT_EQ(count("SELECT COUNT(*) FROM moments WHERE id = 'm1' AND is_favorite = 1 AND image_artifact_id = 'a1' "
                    "AND still_origin = 'capture'"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_table_info('moments')"), 17);
    EXPECT_EQ(count("SELECT COUNT(*) FROM text_evidence"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_fts"), 2);
    EXPECT_EQ(text("SELECT text FROM evidence_fts WHERE evidence_id = 'e1'"), "hello 日本 本語 語 ");
    EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_fts WHERE evidence_fts MATCH '本語'"), 1);
    // 05:52:03 local lies in the slot 05:30 to 06:00 local, which ends at 00:15 UTC.
    EXPECT_EQ(count("SELECT value_int FROM vault_meta WHERE key = 'summary_slot_cutover_ms'"), 1704068100000);
    EXPECT_EQ(vault_->summary_slot_cutover_ms(), std::optional<std::int64_t>(1704068100000));
    EXPECT_EQ(count("SELECT format_version FROM artifacts WHERE id = 'a1'"), 0);
    EXPECT_EQ(count("SELECT stored_bytes FROM artifact_totals"), (100 + 44) + (200 + 44));
    EXPECT_EQ(text("SELECT transcription_state FROM audio_segments WHERE id = 'seg1'"), "done");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'moments_v7'"), 0);
    EXPECT_EQ(count("SELECT version FROM schema_meta"), 21);
}

// The sequence is one transaction: a step that fails part-way leaves the old vault as it was.
TEST_F(SchemaTest, FailingUpgradeLeavesTheOldVaultUntouched) {
    // A `memories` table of some other shape makes the memories batch fail, after the moments rebuild.
    write_old_vault(std::string(kVersion17Vault) + "CREATE TABLE memories (id TEXT PRIMARY KEY);");
    const std::string layout_before = text("SELECT group_concat(name || ':' || sql, ';') FROM sqlite_master");
    raw_ = Database();
    auto opened = try_open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), StoreError::Kind::Sqlite);
    EXPECT_EQ(text("SELECT group_concat(name || ':' || sql, ';') FROM sqlite_master"), layout_before);
    EXPECT_EQ(count("SELECT version FROM schema_meta"), 17);
    EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_fts WHERE evidence_id = 'stale'"), 1);
}

TEST_F(SchemaTest, Version19VaultWithoutMomentsGetsNoCutover) {
    open_vault();
    vault_.reset();
    exec("UPDATE schema_meta SET version = 19");
    raw_ = Database();
    open_vault();
    EXPECT_EQ(count("SELECT COUNT(*) FROM vault_meta"), 0);
    EXPECT_FALSE(vault_->summary_slot_cutover_ms());
}

TEST_F(SchemaTest, InterruptedMomentsRebuildIsFinishedOrUndone) {
    struct Case {
        const char* name;
        bool old_table_emptied;
        const char* surviving_id;
    };
    for (const Case& c : {Case{"after the drop", true, "rebuilt"}, Case{"before the drop", false, "original"}}) {
        SCOPED_TRACE(c.name);
        raw_ = Database();
        vault_.reset();
        std::filesystem::remove_all(data_dir());
        open_vault();
        vault_.reset();
        std::string ddl = text("SELECT sql FROM sqlite_master WHERE name = 'moments'");
        ddl.replace(ddl.find("moments"), 7, "moments_v7");
        exec("INSERT INTO sessions VALUES ('s', 1, NULL)");
        exec(ddl);
        exec("INSERT INTO moments_v7 (id, session_id, captured_at_ms) VALUES ('rebuilt', 's', 10)");
        if (!c.old_table_emptied)
            exec("INSERT INTO moments (id, session_id, captured_at_ms) VALUES ('original', 's', 20)");
        raw_ = Database();
        open_vault();
        EXPECT_EQ(text("SELECT group_concat(id) FROM moments"), c.surviving_id);
        EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'moments_v7'"), 0);
        EXPECT_EQ(names(raw(),
                        "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'moments' "
                        "AND name NOT LIKE 'sqlite_autoindex_%'"),
                  (std::set<std::string>{"moments_session_time", "moments_gop", "moments_hot_pack", "moments_time_id",
                                         "moments_image_artifact", "moments_accessibility_artifact",
                                         "moments_thumbnail_artifact", "moments_packable"}));
    }
}

TEST(IndexText, WritesCjkRunsAsOverlappingPairs) {
    struct Case {
        const char* input;
        const char* expected;
    };
    for (const Case& c : {
             Case{"plain text stays", "plain text stays"},
             Case{"", ""},
             Case{"日", "日 "},
             Case{"日本語", "日本 本語 語 "},
             Case{"abc東京def", "abc 東京 京 def"},
             Case{"a 東京", "a 東京 京 "},
             Case{"ひらがなカ", "ひら らが がな なカ カ "},
             Case{"𠀀𠀁", "𠀀𠀁 𠀁 "},
             Case{"한국어", "한국어"},
             Case{"bad\xff byte", "bad\xff byte"},
         }) {
        EXPECT_EQ(index_text(c.input), c.expected) << c.input;
    }
}

}  // namespace
}  // namespace vantorel::store
