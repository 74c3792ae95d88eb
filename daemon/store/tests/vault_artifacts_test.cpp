#include <fstream>

#include "vantorel/test_support/legacy_artifact_file.hpp"
#include "vantorel/common/uuid.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::store {
namespace {

using test_support::legacy_artifact_file;
using test_support::test_vault_key;
using test_support::VaultTest;

class VaultArtifactsTest : public VaultTest {
protected:
    void SetUp() override { open_vault(); }

    std::filesystem::path file_of(const std::string& id, const char* extension = ".vnv1") {
        return artifacts_dir() / (id + extension);
    }

    // A format-0 artifact as an older vault left it: row without a wrapped key, .vnv0 file.
    std::string add_legacy_artifact(const std::vector<std::uint8_t>& plaintext) {
        const std::string id = common::new_uuid_v7();
        const auto key = test_vault_key();
        const auto file = legacy_artifact_file(key, id, "text/plain", plaintext);
        std::ofstream(file_of(id, ".vnv0"), std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        exec("INSERT INTO artifacts (id, content_type, byte_length, format_version) VALUES ('" + id +
             "', 'text/plain', " + std::to_string(plaintext.size()) + ", 0)");
        return id;
    }

    std::vector<std::uint8_t> read_back(const std::string& id) {
        auto payload = vault_->artifacts().read(id);
        if (!payload) throw std::runtime_error(payload.error().text());
        return {payload->bytes.span().begin(), payload->bytes.span().end()};
    }
};

TEST_F(VaultArtifactsTest, StoredArtifactReadsBackAndFailuresNameTheirCause) {
    const auto plaintext = bytes(300, 0x42);
    auto id = vault_->artifacts().put("image/jpeg", plaintext);
    ASSERT_TRUE(id);
    EXPECT_EQ(read_back(*id), plaintext);
    EXPECT_EQ(vault_->artifacts().read(*id)->content_type, "image/jpeg");
    EXPECT_EQ(count("SELECT byte_length FROM artifacts"), 300);
    EXPECT_EQ(std::filesystem::file_size(file_of(*id)), 344u);

    const std::string missing = common::new_uuid_v7();
    EXPECT_EQ(vault_->artifacts().read(missing).error().text(), "artifact not found: " + missing);
    exec("UPDATE artifacts SET format_version = 2");
    EXPECT_EQ(vault_->artifacts().read(*id).error().text(), "crypto operation failed");
    exec("UPDATE artifacts SET format_version = 1");
    std::filesystem::remove(file_of(*id));
    EXPECT_EQ(vault_->artifacts().read(*id).error().kind(), StoreError::Kind::Io);
}

TEST_F(VaultArtifactsTest, DeletionIsIdempotentAndRefusedWhileAMomentNamesTheArtifact) {
    auto id = vault_->artifacts().put("image/jpeg", bytes(10));
    ASSERT_TRUE(id);
    EXPECT_TRUE(vault_->artifacts().remove(common::new_uuid_v7()));
    exec("INSERT INTO sessions VALUES ('s', 0, NULL)");
    exec("INSERT INTO moments (id, session_id, captured_at_ms, image_artifact_id) VALUES ('m', 's', 0, '" + *id + "')");
    auto refused = vault_->artifacts().remove(*id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), StoreError::Kind::Sqlite);
    EXPECT_TRUE(std::filesystem::exists(file_of(*id)));
    exec("DELETE FROM moments");
    EXPECT_TRUE(vault_->artifacts().remove(*id));
    EXPECT_TRUE(vault_->artifacts().remove(*id));
    EXPECT_FALSE(std::filesystem::exists(file_of(*id)));
    EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts"), 0);
}

TEST_F(VaultArtifactsTest, MaintenanceMigratesLegacyFilesAndSweepsStrays) {
    const std::vector<std::uint8_t> plaintext = {'o', 'l', 'd'};
    const std::string legacy = add_legacy_artifact(plaintext);
    EXPECT_EQ(read_back(legacy), plaintext);  // readable before the migration, with the vault key
    const std::string stray = common::new_uuid_v7();
    std::ofstream(file_of(stray)) << "no row";
    std::ofstream(artifacts_dir() / ".leftover.vnv1.0190.TMP") << "partial";
    std::ofstream(artifacts_dir() / "notes.txt") << "not ours";

    auto migrated = vault_->run_artifact_maintenance();
    ASSERT_TRUE(migrated) << migrated.error().text();
    EXPECT_EQ(*migrated, 1u);
    EXPECT_EQ(count("SELECT format_version FROM artifacts"), 1);
    EXPECT_EQ(count("SELECT length(wrapped_key) FROM artifacts"), 48);
    EXPECT_FALSE(std::filesystem::exists(file_of(legacy, ".vnv0")));
    EXPECT_EQ(read_back(legacy), plaintext);
    EXPECT_FALSE(std::filesystem::exists(file_of(stray)));
    EXPECT_FALSE(std::filesystem::exists(artifacts_dir() / ".leftover.vnv1.0190.TMP"));
    EXPECT_TRUE(std::filesystem::exists(artifacts_dir() / "notes.txt"));
    EXPECT_EQ(*vault_->run_artifact_maintenance(), 0u);
}

TEST_F(VaultArtifactsTest, MissingLegacyFileStopsMaintenanceAndKeepsOthersReadable) {
    const std::string first = add_legacy_artifact({'a'});
    const std::string second = add_legacy_artifact({'b'});
    std::filesystem::remove(file_of(first, ".vnv0"));
    const std::string stray = common::new_uuid_v7();
    std::ofstream(file_of(stray)) << "no row";

    auto migrated = vault_->run_artifact_maintenance();
    ASSERT_FALSE(migrated);
    EXPECT_EQ(migrated.error().kind(), StoreError::Kind::Io);
    EXPECT_TRUE(std::filesystem::exists(file_of(stray)));  // the sweep did not run
    EXPECT_EQ(read_back(second), (std::vector<std::uint8_t>{'b'}));
}

TEST_F(VaultArtifactsTest, UnreferencedSegmentFilesGoAndUnfinishedSegmentsRollBackAtOpening) {
    auto kept = vault_->artifacts().put("video/x-ivf; codec=av01", bytes(10));
    auto unreferenced = vault_->artifacts().put("VIDEO/X-IVF", bytes(10));
    auto unfinished = vault_->artifacts().put("video/x-ivf; codec=av01", bytes(10));
    ASSERT_TRUE(kept && unreferenced && unfinished);
    exec("INSERT INTO sessions VALUES ('s', 0, NULL)");
    exec(
        "INSERT INTO gop_segments (id, artifact_id, codec, encoder, width, height, frame_count, keyint, started_at_ms, "
        "ended_at_ms, status) VALUES ('ready', '" +
        *kept +
        "', 'av01', 'rav1e', 16, 16, 1, 1, 0, 1, 'ready'), "
        "('writing', '" +
        *unfinished + "', 'av01', 'rav1e', 16, 16, 1, 1, 0, 1, 'writing')");
    exec(
        "INSERT INTO moments (id, session_id, captured_at_ms, gop_segment_id, gop_index) VALUES ('m', 's', 0, "
        "'writing', 0), ('k', 's', 0, 'ready', 0)");
    exec("INSERT INTO gop_frames VALUES ('writing', 0, 'm', 1, 0, 1, 'h'), ('ready', 0, 'k', 1, 0, 1, 'h')");
    exec(
        "INSERT INTO gop_pack_jobs (id, segment_id, state, created_at_ms, updated_at_ms, payload_json) VALUES "
        "('busy', 'writing', 'running', 0, 0, '{}'), ('queued', NULL, 'pending', 0, 0, '{}')");
    vault_.reset();
    raw_ = Database();
    open_vault();

    EXPECT_EQ(text("SELECT group_concat(id) FROM gop_segments"), "ready");
    EXPECT_EQ(text("SELECT group_concat(id) FROM artifacts"), *kept);
    EXPECT_EQ(text("SELECT group_concat(segment_id) FROM gop_frames"), "ready");
    EXPECT_EQ(text("SELECT COALESCE(gop_segment_id, 'unlinked') FROM moments WHERE id = 'm'"), "unlinked");
    EXPECT_EQ(text("SELECT group_concat(DISTINCT state || ':' || error) FROM gop_pack_jobs"),
              "interrupted:the daemon stopped during the pass");
    EXPECT_FALSE(std::filesystem::exists(file_of(*unfinished)));
    EXPECT_FALSE(std::filesystem::exists(file_of(*unreferenced)));
    EXPECT_TRUE(std::filesystem::exists(file_of(*kept)));
}

TEST(StoreErrorText, FixedTextsAndPayloads) {
    struct Case {
        StoreError error;
        const char* text;
        const char* diagnostic;
    };
    for (const Case& c : {
             Case{StoreError::sqlite(5, "database is locked"), "sqlite: database is locked",
                  "Sqlite(5: database is locked)"},
             Case{StoreError::io(std::make_error_code(std::errc::permission_denied)), "io: Permission denied",
                  "Io(Permission denied)"},
             Case{StoreError::crypto(), "crypto operation failed", "Crypto"},
             Case{StoreError::invalid_key(), "invalid vault key", "InvalidKey"},
             Case{StoreError::missing_vault_key(), "the existing Vault key is missing from the keyring",
                  "MissingVaultKey"},
             Case{StoreError::artifact_not_found("abc"), "artifact not found: abc", "ArtifactNotFound(abc)"},
             Case{StoreError::key_provider("denied"), "key provider: denied", "KeyProvider(denied)"},
             Case{StoreError::invalid_embedding("vector must not be empty"),
                  "invalid embedding: vector must not be empty", "InvalidEmbedding(vector must not be empty)"},
             Case{StoreError::gop_not_found("g"), "gop segment not found: g", "GopNotFound(g)"},
             Case{StoreError::gop_stale(), "gop commit raced with retention", "GopStale"},
             Case{StoreError::moment_not_found("m"), "moment not found: m", "MomentNotFound(m)"},
         }) {
        EXPECT_EQ(c.error.text(), c.text);
        EXPECT_EQ(c.error.diagnostic(), c.diagnostic);
    }
    EXPECT_EQ(StoreError::sqlite(5, "x").sqlite_code(), 5);
    EXPECT_EQ(StoreError::crypto().sqlite_code(), 0);
    EXPECT_EQ(StoreError::io(std::make_error_code(std::errc::io_error)).io_error(), std::errc::io_error);
    EXPECT_FALSE(StoreError::invalid_key().io_error());
}

}  // namespace
}  // namespace vantorel::store
