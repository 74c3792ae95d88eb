// Shared set-up of the vault tests: a private temporary data directory, a fixed vault key, the
// vault opened on them, and a second, independent connection to the same database file for
// arranging rows and checking what the vault wrote.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vantorel/store/database.hpp"
#include "vantorel/store/keyed_database.hpp"
#include "vantorel/store/vault.hpp"
#include "vantorel/store/vault_keys.hpp"

namespace vantorel::store::testing {

inline std::array<std::uint8_t, 32> test_vault_key(std::uint8_t seed = 7) {
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i * 13);
    return key;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-vault-test.XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class VaultTest : public ::testing::Test {
protected:
    std::filesystem::path data_dir() const { return temp_.path() / "data"; }
    std::filesystem::path db_path() const { return data_dir() / "vantorel.sqlite3"; }
    std::filesystem::path artifacts_dir() const { return data_dir() / "artifacts"; }

    StoreResult<std::shared_ptr<Vault>> try_open(std::uint64_t limit = kDefaultStorageLimitBytes) {
        const auto key = test_vault_key();
        return Vault::open_with_key(VaultConfig{data_dir(), limit}, key);
    }

    Vault& open_vault(std::uint64_t limit = kDefaultStorageLimitBytes) {
        vault_.reset();
        auto opened = try_open(limit);
        if (!opened) throw std::runtime_error(opened.error().text());
        vault_ = *opened;
        return *vault_;
    }

    // An independent connection under the derived database key.
    Database& raw() {
        if (!raw_.handle()) {
            const auto key = test_vault_key();
            auto db = open_keyed_database(db_path(), derive_database_key(key).span());
            if (!db) throw std::runtime_error(db.error().text());
            raw_ = std::move(*db);
        }
        return raw_;
    }

    void exec(const std::string& sql) {
        auto done = raw().exec(sql.c_str());
        ASSERT_TRUE(done) << done.error().text() << "\n" << sql;
    }

    std::int64_t count(const std::string& sql) {
        auto stmt = raw().prepare(sql);
        if (!stmt) throw std::runtime_error(stmt.error().text());
        auto row = stmt->step();
        if (!row || !*row) throw std::runtime_error("no row: " + sql);
        return stmt->int64(0);
    }

    std::string text(const std::string& sql) {
        auto stmt = raw().prepare(sql);
        if (!stmt) throw std::runtime_error(stmt.error().text());
        auto row = stmt->step();
        if (!row || !*row) throw std::runtime_error("no row: " + sql);
        return stmt->is_null(0) ? "NULL" : stmt->text(0);
    }

    std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t fill = 0x5A) {
        return std::vector<std::uint8_t>(n, fill);
    }

    TempDir temp_;
    std::shared_ptr<Vault> vault_;
    Database raw_;
};

}  // namespace vantorel::store::testing
