// Shorthands for the store's statements: prepare-and-bind, run, and the three row shapes
// (every row, the first row, no row) with the reader's type checks applied. A text wrapped in
// `Cached` is taken from the connection's statement cache instead of being prepared anew.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vantorel/store/core/database.hpp"

namespace vantorel::store {

// A fixed statement text of a hot path, kept prepared by its connection.
struct Cached {
    std::string_view sql;
};

inline StoreResult<Statement> prepare_text(Database& db, std::string_view sql) {
    return db.prepare(sql);
}
inline StoreResult<Statement> prepare_text(Database& db, Cached sql) {
    return db.prepare_cached(sql.sql);
}

template <typename Sql, typename... Args>
StoreResult<Statement> prepare_bound(Database& db, const Sql& sql, const Args&... args) {
    auto stmt = prepare_text(db, sql);
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_all(args...);
    return stmt;
}

// Runs one statement; returns the number of rows it changed.
template <typename Sql, typename... Args>
StoreResult<std::int64_t> execute(Database& db, const Sql& sql, const Args&... args) {
    auto stmt = prepare_bound(db, sql, args...);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto done = stmt->run(); !done) return std::unexpected(done.error());
    return db.changes();
}

// `read(stmt)` turns the current row into a value; a column of the wrong type fails the query.
template <typename Read>
auto collect_rows(Statement& stmt, Read read) -> StoreResult<std::vector<decltype(read(stmt))>> {
    std::vector<decltype(read(stmt))> rows;
    while (true) {
        auto more = stmt.step();
        if (!more) return std::unexpected(more.error());
        if (!*more) return rows;
        rows.push_back(read(stmt));
        if (auto ok = stmt.columns_ok(); !ok) return std::unexpected(ok.error());
    }
}

template <typename Read>
auto first_row(Statement& stmt, Read read) -> StoreResult<std::optional<decltype(read(stmt))>> {
    auto more = stmt.step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::optional<decltype(read(stmt))>{};
    auto value = read(stmt);
    if (auto ok = stmt.columns_ok(); !ok) return std::unexpected(ok.error());
    return std::optional<decltype(read(stmt))>{std::move(value)};
}

template <typename Sql, typename Read, typename... Args>
auto query_rows(Database& db, const Sql& sql, Read read, const Args&... args)
    -> StoreResult<std::vector<decltype(read(std::declval<Statement&>()))>> {
    auto stmt = prepare_bound(db, sql, args...);
    if (!stmt) return std::unexpected(stmt.error());
    return collect_rows(*stmt, read);
}

template <typename Sql, typename Read, typename... Args>
auto query_first(Database& db, const Sql& sql, Read read, const Args&... args)
    -> StoreResult<std::optional<decltype(read(std::declval<Statement&>()))>> {
    auto stmt = prepare_bound(db, sql, args...);
    if (!stmt) return std::unexpected(stmt.error());
    return first_row(*stmt, read);
}

// A caller's limit as bound to a statement; one beyond the signed range takes `oversized`.
inline std::int64_t limit_parameter(std::uint64_t limit, std::int64_t oversized) {
    return limit > static_cast<std::uint64_t>(INT64_MAX) ? oversized : static_cast<std::int64_t>(limit);
}

inline std::string read_text0(Statement& s) {
    return s.text(0);
}
inline std::int64_t read_int0(Statement& s) {
    return s.int64(0);
}

}  // namespace vantorel::store
