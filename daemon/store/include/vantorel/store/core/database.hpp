// Thin RAII layer over one SQLCipher connection: prepared statements with typed binding and
// checked column reads, a small cache of statements kept prepared for reuse, batches, and a
// transaction guard. Every failure is a StoreError::Sqlite carrying the engine's text. A
// Database is used by one thread at a time (the vault's locks serialise it); it is opened
// without the engine's own mutex. No Statement may outlive the Database it came from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/store/core/store_error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace vantorel::store {

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    // A statement lent by its connection's cache: released by resetting it, clearing its
    // bindings and handing it back (`*lent` becomes false), never finalized.
    Statement(sqlite3* db, sqlite3_stmt* stmt, bool* lent) : db_(db), stmt_(stmt), lent_(lent) {}
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are 1-based, as in the SQL text (?1, ?2, ...).
    void bind(int index, std::int64_t value);
    void bind(int index, std::string_view value);
    void bind(int index, const char* value) { bind(index, std::string_view(value)); }
    void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
    void bind(int index, std::span<const std::uint8_t> blob);
    void bind(int index, std::nullptr_t);
    void bind(int index, const std::optional<std::string>& value);
    void bind(int index, const std::optional<std::int64_t>& value);
    void bind(int index, double value);
    void bind(int index, const std::optional<double>& value);
    template <typename... Args>
    Statement& bind_all(const Args&... args) {
        int index = 1;
        (bind(index++, args), ...);
        return *this;
    }

    // true when a row is ready, false when the statement is done.
    StoreResult<bool> step();
    // Runs to completion, ignoring any rows.
    StoreResult<void> run();
    void reset();

    // Checked reads: a column of the wrong type records the first mismatch, which
    // `columns_ok` then reports; the returned value is a neutral default in that case.
    bool is_null(int column) const;
    std::int64_t int64(int column);
    std::optional<std::int64_t> optional_int64(int column);
    double real(int column);
    // A REAL or INTEGER column as a number; nothing for NULL.
    std::optional<double> optional_number(int column);
    std::string text(int column);
    std::optional<std::string> optional_text(int column);
    std::optional<std::vector<std::uint8_t>> optional_blob(int column);
    StoreResult<void> columns_ok();

private:
    void note_mismatch(int column, const char* wanted);
    void release() noexcept;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    bool* lent_ = nullptr;  // the cache's in-use flag of this statement; null when owned
    std::optional<StoreError> column_error_;
};

class StatementCache;

class Database {
public:
    Database();
    explicit Database(sqlite3* db);
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Read-write, created when missing, URI names allowed, no engine mutex, extended codes on.
    static StoreResult<Database> open(const std::filesystem::path& path);

    sqlite3* handle() const { return db_; }
    StoreResult<Statement> prepare(std::string_view sql);
    // The same statement text prepared once and reused on every later call: for the fixed
    // statements of hot paths, where preparing anew costs more than running. Only the most
    // recently used texts are kept; a text whose statement is still out is prepared afresh.
    StoreResult<Statement> prepare_cached(std::string_view sql);
    // Runs a batch of statements separated by semicolons.
    StoreResult<void> exec(const char* sql);
    std::int64_t changes() const;
    // Every row changed on this connection since it opened, those a virtual table's commands
    // change included.
    std::int64_t total_changes() const;
    // The connection's current error as a StoreError::Sqlite.
    StoreError last_error() const;

private:
    void close() noexcept;

    sqlite3* db_ = nullptr;
    std::unique_ptr<StatementCache> cache_;  // made on first use; finalized before db_ closes
};

// BEGIN on construction; rolls back on destruction unless committed. A failing COMMIT is
// rolled back too, so the connection is never left inside a transaction.
class Transaction {
public:
    static StoreResult<Transaction> begin(Database& db);
    Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    StoreResult<void> commit();

private:
    explicit Transaction(Database& db) : db_(&db) {}
    Database* db_;
};

// SQLite binds signed 64-bit values; larger counts are clamped to the largest one.
std::int64_t clamp_to_int64(std::uint64_t value);

}  // namespace vantorel::store
