#include "vantorel/store/core/database.hpp"

#include <fmt/format.h>
#include <sqlcipher/sqlite3.h>

#include <array>
#include <limits>
#include <string>
#include <utility>

#include "vantorel/store/core/zeroing_allocator.hpp"

namespace vantorel::store {

namespace {

const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        case SQLITE_BLOB:
            return "Blob";
        default:
            return "Null";
    }
}

}  // namespace

// Statements kept prepared by one connection, in a fixed array so that the in-use flags lent
// out with them stay where they are. When every place is taken, the least recently used idle
// statement makes room.
class StatementCache {
public:
    static constexpr std::size_t kCapacity = 48;

    struct Entry {
        std::string sql;
        sqlite3_stmt* stmt = nullptr;
        std::uint64_t last_used = 0;
        bool lent = false;
    };

    explicit StatementCache(sqlite3* db) : db_(db) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() {
        for (std::size_t i = 0; i < used_; ++i) sqlite3_finalize(entries_[i].stmt);
    }

    Entry* find(std::string_view sql) {
        for (std::size_t i = 0; i < used_; ++i) {
            if (entries_[i].sql.size() == sql.size() && entries_[i].sql == sql) return &entries_[i];
        }
        return nullptr;
    }

    Statement lend(Entry& entry) {
        entry.lent = true;
        entry.last_used = ++clock_;
        return Statement(db_, entry.stmt, &entry.lent);
    }

    // Keeps a freshly prepared statement and lends it; it stays owned when there is no room.
    Statement keep(std::string_view sql, sqlite3_stmt* stmt) {
        Entry* place = used_ < kCapacity ? &entries_[used_++] : least_recently_used_idle();
        if (place == nullptr) return Statement(db_, stmt);
        sqlite3_finalize(place->stmt);
        place->sql.assign(sql);
        place->stmt = stmt;
        return lend(*place);
    }

private:
    Entry* least_recently_used_idle() {
        Entry* oldest = nullptr;
        for (Entry& entry : entries_) {
            if (!entry.lent && (oldest == nullptr || entry.last_used < oldest->last_used)) oldest = &entry;
        }
        return oldest;
    }

    sqlite3* db_;
    std::array<Entry, kCapacity> entries_;
    std::size_t used_ = 0;
    std::uint64_t clock_ = 0;
};

std::int64_t clamp_to_int64(std::uint64_t value) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(value > max ? max : value);
}

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      lent_(std::exchange(other.lent_, nullptr)),
      column_error_(std::move(other.column_error_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
        lent_ = std::exchange(other.lent_, nullptr);
        column_error_ = std::move(other.column_error_);
    }
    return *this;
}

Statement::~Statement() {
    release();
}

// A lent statement goes back reset, so that it holds no read snapshot, and without its
// bindings, so that no value bound to it stays in the engine's memory.
void Statement::release() noexcept {
    if (lent_ == nullptr) {
        sqlite3_finalize(stmt_);
        return;
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *lent_ = false;
}

void Statement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
}

// The engine binds NULL for a null pointer, so empty values are bound from a non-null one.
void Statement::bind(int index, std::string_view value) {
    sqlite3_bind_text64(stmt_, index, value.empty() ? "" : value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::bind(int index, std::span<const std::uint8_t> blob) {
    if (blob.empty()) {
        sqlite3_bind_zeroblob(stmt_, index, 0);
        return;
    }
    sqlite3_bind_blob64(stmt_, index, blob.data(), blob.size(), SQLITE_TRANSIENT);
}

void Statement::bind(int index, std::nullptr_t) {
    sqlite3_bind_null(stmt_, index);
}

void Statement::bind(int index, const std::optional<std::string>& value) {
    if (value) {
        bind(index, std::string_view(*value));
    } else {
        bind(index, nullptr);
    }
}

void Statement::bind(int index, const std::optional<std::int64_t>& value) {
    if (value) {
        bind(index, *value);
    } else {
        bind(index, nullptr);
    }
}

void Statement::bind(int index, double value) {
    sqlite3_bind_double(stmt_, index, value);
}

void Statement::bind(int index, const std::optional<double>& value) {
    if (value) {
        bind(index, *value);
    } else {
        bind(index, nullptr);
    }
}

StoreResult<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(StoreError::sqlite(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)));
}

StoreResult<void> Statement::run() {
    while (true) {
        auto more = step();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
    }
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    column_error_.reset();
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

void Statement::note_mismatch(int column, const char* wanted) {
    if (column_error_) return;
    const char* name = sqlite3_column_name(stmt_, column);
    column_error_ = StoreError::sqlite(
        SQLITE_MISMATCH, fmt::format("invalid column type {} at index {} ({}), expected {}",
                                     type_name(sqlite3_column_type(stmt_, column)), column, name ? name : "?", wanted));
}

std::int64_t Statement::int64(int column) {
    if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) {
        note_mismatch(column, "Integer");
        return 0;
    }
    return sqlite3_column_int64(stmt_, column);
}

double Statement::real(int column) {
    if (sqlite3_column_type(stmt_, column) != SQLITE_FLOAT) {
        note_mismatch(column, "Real");
        return 0;
    }
    return sqlite3_column_double(stmt_, column);
}

std::optional<double> Statement::optional_number(int column) {
    const int type = sqlite3_column_type(stmt_, column);
    if (type == SQLITE_NULL) return std::nullopt;
    if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(stmt_, column));
    return real(column);
}

std::optional<std::int64_t> Statement::optional_int64(int column) {
    if (is_null(column)) return std::nullopt;
    return int64(column);
}

std::string Statement::text(int column) {
    if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) {
        note_mismatch(column, "Text");
        return {};
    }
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::optional_text(int column) {
    if (is_null(column)) return std::nullopt;
    return text(column);
}

std::optional<std::vector<std::uint8_t>> Statement::optional_blob(int column) {
    const int type = sqlite3_column_type(stmt_, column);
    if (type == SQLITE_NULL) return std::nullopt;
    if (type != SQLITE_BLOB) {
        note_mismatch(column, "Blob");
        return std::nullopt;
    }
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    return std::vector<std::uint8_t>(data, data + sqlite3_column_bytes(stmt_, column));
}

StoreResult<void> Statement::columns_ok() {
    if (column_error_) return std::unexpected(*std::exchange(column_error_, std::nullopt));
    return {};
}

Database::Database() = default;

Database::Database(sqlite3* db) : db_(db) {}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::move(other.cache_);
    }
    return *this;
}

Database::~Database() {
    close();
}

void Database::close() noexcept {
    cache_.reset();
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

StoreResult<Database> Database::open(const std::filesystem::path& path) {
    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    // The first connection of the process starts the engine, with the wiping allocator in place.
    (void)install_zeroing_allocator();
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Database db(raw);
    if (rc != SQLITE_OK) {
        if (raw == nullptr) return std::unexpected(StoreError::sqlite(rc, sqlite3_errstr(rc)));
        return std::unexpected(db.last_error());
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, 5000);
    return db;
}

StoreResult<Statement> Database::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(last_error());
    return Statement(db_, stmt);
}

StoreResult<Statement> Database::prepare_cached(std::string_view sql) {
    if (!cache_) cache_ = std::make_unique<StatementCache>(db_);
    StatementCache::Entry* cached = cache_->find(sql);
    if (cached != nullptr && !cached->lent) return cache_->lend(*cached);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
        SQLITE_OK) {
        return std::unexpected(last_error());
    }
    // Its twin is still out (a nested use of the same text): this one is owned by the caller.
    if (cached != nullptr) return Statement(db_, stmt);
    return cache_->keep(sql, stmt);
}

StoreResult<void> Database::exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return std::unexpected(last_error());
    }
    return {};
}

std::int64_t Database::changes() const {
    return sqlite3_changes64(db_);
}

std::int64_t Database::total_changes() const {
    return sqlite3_total_changes64(db_);
}

StoreError Database::last_error() const {
    return StoreError::sqlite(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
}

namespace {

// Transactions begin and end on every write; their statements stay prepared too.
StoreResult<void> run_cached(Database& db, std::string_view sql) {
    auto stmt = db.prepare_cached(sql);
    if (!stmt) return std::unexpected(stmt.error());
    return stmt->run();
}

}  // namespace

StoreResult<Transaction> Transaction::begin(Database& db) {
    if (auto begun = run_cached(db, "BEGIN"); !begun) return std::unexpected(begun.error());
    return Transaction(db);
}

Transaction::~Transaction() {
    if (db_ != nullptr) (void)run_cached(*db_, "ROLLBACK");
}

StoreResult<void> Transaction::commit() {
    Database* db = std::exchange(db_, nullptr);
    if (auto committed = run_cached(*db, "COMMIT"); !committed) {
        (void)run_cached(*db, "ROLLBACK");
        return committed;
    }
    return {};
}

}  // namespace vantorel::store
