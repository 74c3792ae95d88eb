// Shared set-up of the tests that need a real vault: a fixed vault key, a vault opened in a
// private temporary data directory, and (for the store's own tests) a second, independent
// connection to the same database file for arranging rows and checking what the vault wrote.
// Threading: one test thread.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vantorel/keychain/libsecret_store.hpp"
#include "vantorel/store/core/database.hpp"
#include "vantorel/store/core/keyed_database.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/store/core/vault_keys.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::test_support {

inline std::array<std::uint8_t, 32> test_vault_key(std::uint8_t seed = 7) {
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i * 13);
    return key;
}

// A vault in `data_dir` under test_vault_key().
inline store::StoreResult<std::shared_ptr<store::Vault>> try_open_test_vault(
    const std::filesystem::path& data_dir, std::uint64_t limit = store::kDefaultStorageLimitBytes) {
    const auto key = test_vault_key();
    return store::Vault::open_with_key(store::VaultConfig{data_dir, limit}, key);
}

// The same; throws when it cannot be opened.
inline std::shared_ptr<store::Vault> open_test_vault(const std::filesystem::path& data_dir,
                                                     std::uint64_t limit = store::kDefaultStorageLimitBytes) {
    auto vault = try_open_test_vault(data_dir, limit);
    if (!vault) throw std::runtime_error(vault.error().text());
    return *vault;
}

// A connection of its own to the database of the test vault in `data_dir`, for arranging rows
// and checking what the vault wrote; throws when it cannot be opened.
inline store::Database open_raw_test_database(const std::filesystem::path& data_dir) {
    const auto key = test_vault_key();
    auto db = store::open_keyed_database(data_dir / store::kDatabaseFileName, store::derive_database_key(key).span());
    if (!db) throw std::runtime_error(db.error().text());
    return std::move(*db);
}

// The vault a daemon keeps in `data_dir`, opened as the daemon opens it (the key in the
// keyring, made on first use); throws when it cannot be opened.
inline std::shared_ptr<store::Vault> open_keyring_vault(const std::filesystem::path& data_dir) {
    keychain::LibsecretStore keyring;
    store::LinuxKeychainProvider keys(keyring, common::Environment::of_this_process());
    auto vault = store::Vault::open({.data_dir = data_dir}, keys);
    if (!vault) throw std::runtime_error(vault.error().text());
    return *vault;
}

// Gives a daemon started from this process the fixture key, so that it opens a vault made
// under it (a generated corpus a benchmark keeps between runs); throws when it cannot.
inline void store_test_vault_key_in_keyring() {
    const auto key = test_vault_key();
    keychain::LibsecretStore keyring;
    auto written = keychain::write_item(keyring,
                                        {.service = std::string(store::kVaultKeyService),
                                         .account = store::vault_key_account(common::Environment::of_this_process()),
                                         .label = std::nullopt,
                                         .keychain = keychain::Keychain::DataProtection,
                                         .sync = keychain::SyncAttribute::NotSynchronizable},
                                        key);
    if (!written) throw std::runtime_error("keyring: " + written.error().message);
}

// The database key of that vault, from the vault key in the keyring; throws when there is none.
inline common::SecureBuffer keyring_vault_database_key() {
    keychain::LibsecretStore keyring;
    store::LinuxKeychainProvider keys(keyring, common::Environment::of_this_process());
    auto key = keys.load();
    if (!key || !*key) throw std::runtime_error("no vault key");
    return store::derive_database_key((**key).span());
}

// A connection of its own to the database of that vault, under the vault key in the keyring.
inline store::Database open_keyring_vault_database(const std::filesystem::path& data_dir) {
    auto db = store::open_keyed_database(data_dir / store::kDatabaseFileName, keyring_vault_database_key().span());
    if (!db) throw std::runtime_error(db.error().text());
    return std::move(*db);
}

// The first column of the first row: an integer, or a text ("NULL" for null).
inline std::int64_t query_int(store::Database& db, const std::string& sql) {
    auto stmt = db.prepare(sql);
    if (!stmt) throw std::runtime_error(stmt.error().text());
    auto row = stmt->step();
    if (!row || !*row) throw std::runtime_error("no row: " + sql);
    return stmt->int64(0);
}
inline std::string query_text(store::Database& db, const std::string& sql) {
    auto stmt = db.prepare(sql);
    if (!stmt) throw std::runtime_error(stmt.error().text());
    auto row = stmt->step();
    if (!row || !*row) throw std::runtime_error("no row: " + sql);
    return stmt->is_null(0) ? "NULL" : stmt->text(0);
}

class VaultTest : public ::testing::Test {
protected:
    std::filesystem::path data_dir() const { return temp_.path() / "data"; }
    std::filesystem::path db_path() const { return data_dir() / "vantorel.sqlite3"; }
    std::filesystem::path artifacts_dir() const { return data_dir() / "artifacts"; }

    store::StoreResult<std::shared_ptr<store::Vault>> try_open(std::uint64_t limit = store::kDefaultStorageLimitBytes) {
        return try_open_test_vault(data_dir(), limit);
    }

    store::Vault& open_vault(std::uint64_t limit = store::kDefaultStorageLimitBytes) {
        vault_.reset();
        vault_ = open_test_vault(data_dir(), limit);
        return *vault_;
    }

    // An independent connection under the derived database key.
    store::Database& raw() {
        if (!raw_.handle()) raw_ = open_raw_test_database(data_dir());
        return raw_;
    }

    void exec(const std::string& sql) {
        auto done = raw().exec(sql.c_str());
        ASSERT_TRUE(done) << done.error().text() << "\n" << sql;
    }

    std::int64_t count(const std::string& sql) { return query_int(raw(), sql); }
    std::string text(const std::string& sql) { return query_text(raw(), sql); }

    std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t fill = 0x5A) {
        return std::vector<std::uint8_t>(n, fill);
    }

    TempDir temp_;
    std::shared_ptr<store::Vault> vault_;
    store::Database raw_;
};

// A vault with one session, begun at 0, for the tests that file what they arrange under it.
class SessionVaultTest : public VaultTest {
protected:
    void SetUp() override {
        open_vault();
        auto session = vault_->moments().create_session(0);
        ASSERT_TRUE(session) << session.error().text();
        session_ = session->id;
    }

    // A moment of the session with a 16-byte still; throws when it cannot be stored.
    std::string add_moment(std::int64_t at_ms) {
        auto moment = vault_->moments().insert(session_, at_ms, "image/jpeg", bytes(16));
        if (!moment) throw std::runtime_error(moment.error().text());
        return moment->id;
    }

    std::string session_;
};

}  // namespace vantorel::test_support
