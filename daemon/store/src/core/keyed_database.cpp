#include "vantorel/store/core/keyed_database.hpp"

#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "vantorel/common/hex.hpp"
#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/store/core/zeroing_allocator.hpp"
#include "search/evidence_bm25.hpp"

namespace vantorel::store {

namespace {

// SQLCipher's raw-key literal x'<64 hex digits>', built only in wiping memory. It goes to the
// key API directly, so no statement text (which the engine would keep a copy of) ever holds it.
common::SecureBuffer raw_key_literal(std::span<const std::uint8_t> key) {
    const common::SecureString hex = common::hex_encode_secure(key);
    common::SecureBuffer literal(hex.size() + 3);
    literal[0] = 'x';
    literal[1] = '\'';
    std::memcpy(literal.data() + 2, hex.view().data(), hex.size());
    literal[literal.size() - 1] = '\'';
    return literal;
}

// A wrong-key attempt makes the engine log decryption errors to standard error; its log
// stays silent so that nothing about key attempts reaches the daemon's output.
StoreResult<void> silence_cipher_log(Database& db) {
    return db.exec("PRAGMA cipher_log_level = NONE;");
}

StoreResult<void> check_cipher_engine(Database& db) {
    auto stmt = db.prepare("PRAGMA cipher_version");
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row || stmt->is_null(0)) return std::unexpected(StoreError::invalid_key());
    const std::string version = stmt->text(0);
    if (!stmt->columns_ok() || version.empty()) return std::unexpected(StoreError::invalid_key());
    return {};
}

StoreResult<void> check_key_opens_file(Database& db) {
    // A wrong key already fails while the statement is prepared, as the schema is read then.
    auto stmt = db.prepare("SELECT COUNT(*) FROM sqlite_master");
    const StoreResult<void> outcome = stmt ? stmt->run() : StoreResult<void>(std::unexpected(stmt.error()));
    if (outcome) return {};
    if ((outcome.error().sqlite_code() & 0xFF) == SQLITE_NOTADB) return std::unexpected(StoreError::invalid_key());
    return outcome;
}

// Every block the engine gives back is wiped: by the process's wiping allocator when it is in
// place, else by the cipher's memory security, turned on for it (zeroing_allocator.hpp).
constexpr const char* kMemorySecurityOfCipher = "PRAGMA cipher_memory_security = ON;";
constexpr const char* kMemorySecurityOfAllocator = "PRAGMA cipher_memory_security = OFF;";
constexpr const char* kConnectionSettings =
    "PRAGMA foreign_keys = ON;"
    "PRAGMA secure_delete = ON;"
    "PRAGMA temp_store = MEMORY;"
    "PRAGMA journal_mode = WAL;";

StoreResult<void> chmod_private(const std::filesystem::path& path) {
    if (::chmod(path.c_str(), 0600) != 0) {
        return std::unexpected(StoreError::io(std::error_code(errno, std::generic_category())));
    }
    return {};
}

}  // namespace

StoreResult<Database> open_keyed_database(const std::filesystem::path& path, std::span<const std::uint8_t> key) {
    auto db = Database::open(path);
    if (!db) return std::unexpected(db.error());
    if (auto silenced = silence_cipher_log(*db); !silenced) return std::unexpected(silenced.error());
    const common::SecureBuffer literal = raw_key_literal(key);
    if (sqlite3_key_v2(db->handle(), "main", literal.data(), static_cast<int>(literal.size())) != SQLITE_OK) {
        return std::unexpected(db->last_error());
    }
    if (auto engine = check_cipher_engine(*db); !engine) return std::unexpected(engine.error());
    if (auto keyed = check_key_opens_file(*db); !keyed) return std::unexpected(keyed.error());
    const char* memory_security = install_zeroing_allocator() ? kMemorySecurityOfAllocator : kMemorySecurityOfCipher;
    const std::string settings = std::string(memory_security) + kConnectionSettings;
    if (auto applied = db->exec(settings.c_str()); !applied) return std::unexpected(applied.error());
    if (auto ranking = register_evidence_bm25(*db); !ranking) return std::unexpected(ranking.error());
    if (auto modes = set_database_file_permissions(path); !modes) return std::unexpected(modes.error());
    return db;
}

StoreResult<void> rekey_database(Database& db, std::span<const std::uint8_t> new_key) {
    const common::SecureBuffer literal = raw_key_literal(new_key);
    if (sqlite3_rekey_v2(db.handle(), "main", literal.data(), static_cast<int>(literal.size())) != SQLITE_OK) {
        return std::unexpected(db.last_error());
    }
    return {};
}

StoreResult<void> set_database_file_permissions(const std::filesystem::path& path) {
    if (auto main = chmod_private(path); !main) return main;
    for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::path companion = path;
        companion += suffix;
        struct stat info {};
        if (::stat(companion.c_str(), &info) != 0) continue;
        if (auto done = chmod_private(companion); !done) return done;
    }
    return {};
}

}  // namespace vantorel::store
