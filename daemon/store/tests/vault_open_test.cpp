#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <thread>

#include "vantorel/common/hex.hpp"
#include "vantorel/keychain/in_memory_secret_store.hpp"
#include "vantorel/store/core/read_pool.hpp"
#include "vantorel/test_support/command_output.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::store {
namespace {

using test_support::test_vault_key;
using test_support::VaultTest;

unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Runs the sqlcipher shell on `db` with `script` on its standard input; returns its output.
std::string sqlcipher_shell(const std::filesystem::path& db, const std::string& script) {
    const std::filesystem::path script_path = db.parent_path().parent_path() / "shell-input.sql";
    std::ofstream(script_path) << script;
    return test_support::command_output("sqlcipher '" + db.string() + "' < '" + script_path.string() + "' 2>&1");
}

std::string key_pragma(std::span<const std::uint8_t> key) {
    return "PRAGMA key = \"x'" + common::hex_encode(key) + "'\";\n";
}

TEST_F(VaultTest, FirstOpeningCreatesPrivateLayoutThatTheShellReadsOnlyWithTheDerivedKey) {
    open_vault();
    EXPECT_EQ(mode_of(data_dir()), 0700u);
    EXPECT_EQ(mode_of(artifacts_dir()), 0700u);
    EXPECT_EQ(mode_of(db_path()), 0600u);
    for (const char* companion : {"-wal", "-shm"}) {
        const auto path = db_path().string() + companion;
        if (std::filesystem::exists(path)) {
            EXPECT_EQ(mode_of(path), 0600u) << path;
        }
    }
    vault_.reset();

    const auto key = test_vault_key();
    const std::string with_key =
        sqlcipher_shell(db_path(), key_pragma(derive_database_key(key).span()) + "SELECT version FROM schema_meta;\n");
    EXPECT_NE(with_key.find("21"), std::string::npos) << with_key;
    const std::string with_vault_key =
        sqlcipher_shell(db_path(), key_pragma(key) + "SELECT version FROM schema_meta;\n");
    EXPECT_NE(with_vault_key.find("file is not a database"), std::string::npos) << with_vault_key;
    const std::string without_key = sqlcipher_shell(db_path(), "SELECT version FROM schema_meta;\n");
    EXPECT_NE(without_key.find("file is not a database"), std::string::npos) << without_key;
}

TEST_F(VaultTest, ReopeningKeepsLayoutAndVersion) {
    open_vault();
    const std::int64_t objects = count("SELECT COUNT(*) FROM sqlite_master");
    raw_ = Database();
    open_vault();
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master"), objects);
    EXPECT_EQ(count("SELECT version FROM schema_meta"), 21);
    EXPECT_EQ(count("SELECT COUNT(*) FROM schema_meta"), 1);
}

TEST_F(VaultTest, AnotherKeyIsInvalidAndLeavesTheFileUnchangedWithoutSpillingToStandardError) {
    open_vault();
    vault_.reset();
    std::ifstream before_stream(db_path(), std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(before_stream)), {});
    const auto other_key = test_vault_key(99);
    ::testing::internal::CaptureStderr();
    auto opened = Vault::open_with_key(VaultConfig{data_dir(), kDefaultStorageLimitBytes}, other_key);
    const std::string spilled = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), "invalid vault key");
    EXPECT_EQ(spilled, "");
    std::ifstream after_stream(db_path(), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after_stream)), {}), before);
}

TEST_F(VaultTest, DatabaseThatCannotBeOpenedReportsItsOwnErrorNotInvalidKey) {
    std::filesystem::create_directories(db_path());  // a directory where the database belongs
    auto opened = try_open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), StoreError::Kind::Sqlite) << opened.error().text();
}

TEST_F(VaultTest, LegacyDatabaseKeyedWithTheVaultKeyIsRekeyedInPlace) {
    std::filesystem::create_directories(data_dir());
    const auto key = test_vault_key();
    {
        auto legacy = open_keyed_database(db_path(), key);
        ASSERT_TRUE(legacy) << legacy.error().text();
        ASSERT_TRUE(
            legacy->exec("CREATE TABLE sessions (id TEXT PRIMARY KEY, started_at_ms INTEGER NOT NULL, "
                         "ended_at_ms INTEGER); INSERT INTO sessions VALUES ('legacy-session', 5, NULL);"));
    }
    open_vault();
    EXPECT_EQ(text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(text("SELECT id FROM sessions"), "legacy-session");
    raw_ = Database();
    vault_.reset();
    EXPECT_FALSE(open_keyed_database(db_path(), key));
    EXPECT_TRUE(open_keyed_database(db_path(), derive_database_key(key).span()));
    open_vault();
}

TEST_F(VaultTest, StoredVersionNewerThanThisBuildIsRefusedAndKeptAsItIs) {
    open_vault();
    vault_.reset();
    exec("UPDATE schema_meta SET version = 25");
    auto opened = try_open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), "vault schema version 25 is newer than this build supports");
    EXPECT_EQ(count("SELECT version FROM schema_meta"), 25);
}

TEST_F(VaultTest, SymlinkedDataDirectoryIsRefused) {
    std::filesystem::create_directories(temp_.path() / "elsewhere");
    std::filesystem::create_directory_symlink(temp_.path() / "elsewhere", data_dir());
    auto opened = try_open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), StoreError::Kind::Io);
    EXPECT_FALSE(std::filesystem::exists(temp_.path() / "elsewhere" / "vantorel.sqlite3"));
}

TEST(DefaultDataDir, FollowsXdgDataHomeAndNeedsAHome) {
    using common::Environment;
    auto dir = default_data_dir(
        common::Locations::of(Environment(Environment::Variables{{"XDG_DATA_HOME", "/srv/xdg-data"}})));
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, std::filesystem::path("/srv/xdg-data/Vantorel"));
    const auto homeless = default_data_dir(common::Locations::of(Environment()));
    ASSERT_FALSE(homeless);
    EXPECT_EQ(homeless.error().text(), "io: no home directory to hold the data directory");
}

class KeyProviderOpenTest : public VaultTest {
protected:
    keychain::InMemorySecretStore keyring_;
    KeychainKeyProvider provider_{keyring_, "ada"};
};

TEST_F(KeyProviderOpenTest, ExistingDatabaseWithoutKeyFailsAndTouchesNothing) {
    std::filesystem::create_directories(data_dir());
    std::ofstream(db_path()) << "not empty";
    ::chmod(data_dir().c_str(), 0755);
    auto opened = Vault::open(VaultConfig{data_dir(), kDefaultStorageLimitBytes}, provider_);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), "the existing Vault key is missing from the keyring");
    EXPECT_FALSE(std::filesystem::exists(artifacts_dir()));
    EXPECT_EQ(mode_of(data_dir()), 0755u);
    EXPECT_TRUE(keyring_.items().empty());
}

TEST_F(KeyProviderOpenTest, EmptyDatabaseFileCountsAsNoDatabaseAndGetsANewKey) {
    std::filesystem::create_directories(data_dir());
    std::ofstream(db_path()).close();
    auto opened = Vault::open(VaultConfig{data_dir(), kDefaultStorageLimitBytes}, provider_);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(keyring_.items().size(), 1u);
    opened->reset();
    auto again = Vault::open(VaultConfig{data_dir(), kDefaultStorageLimitBytes}, provider_);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(keyring_.items().size(), 1u);
}

TEST_F(VaultTest, PooledConnectionsRefuseWritesAndSeeCommittedChanges) {
    Vault& vault = open_vault();
    ASSERT_TRUE(vault.moments().create_session(42));
    auto pooled = vault.read_pool().get();
    auto refused = pooled->exec("INSERT INTO sessions (id, started_at_ms) VALUES ('x', 1)");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("readonly"), std::string::npos) << refused.error().text();
    auto seen = pooled->prepare("SELECT started_at_ms FROM sessions");
    ASSERT_TRUE(seen);
    ASSERT_TRUE(*seen->step());
    EXPECT_EQ(seen->int64(0), 42);
}

TEST_F(VaultTest, FourthPooledReadWaitsUntilAConnectionIsReleased) {
    Vault& vault = open_vault();
    std::vector<ReadPool::Guard> held;
    for (int i = 0; i < 3; ++i) held.push_back(vault.read_pool().get());
    auto fourth = std::async(std::launch::async, [&] { auto guard = vault.read_pool().get(); });
    EXPECT_EQ(fourth.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    held.clear();
    EXPECT_EQ(fourth.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST_F(VaultTest, WriterKilledMidTransactionLeavesAVaultThatOpensAndPassesIntegrityCheck) {
    open_vault();
    auto session = vault_->moments().create_session(1);
    ASSERT_TRUE(session);
    vault_.reset();
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        auto vault = try_open();
        if (!vault) ::_exit(2);
        const auto still = bytes(4096);
        for (std::int64_t i = 0;; ++i) (void)(*vault)->moments().insert(session->id, 1000 + i, "image/jpeg", still);
    }
    // Let the child store a few moments, then kill it wherever it is in its next write.
    (void)test_support::eventually(
        [&] { return std::filesystem::exists(db_path()) && count("SELECT COUNT(*) FROM moments") >= 5; },
        std::chrono::seconds(30));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    open_vault();
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
    EXPECT_GT(count("SELECT COUNT(*) FROM moments"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM moments WHERE image_artifact_id NOT IN (SELECT id FROM artifacts)"), 0);
    EXPECT_TRUE(vault_->run_artifact_maintenance());
}

}  // namespace
}  // namespace vantorel::store
