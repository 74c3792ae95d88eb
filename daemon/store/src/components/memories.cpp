#include "vantorel/store/components/memories.hpp"

#include "core/query.hpp"
#include "vantorel/common/try.hpp"
#include "vantorel/store/core/vault_core.hpp"

namespace vantorel::store {

namespace {

constexpr std::int64_t kOversizedMemoryLimit = 40;

#define VANTOREL_MEMORY_COLUMNS                                                                        \
    "SELECT id, start_ms, end_ms, moment_id, application_name, bundle_identifier, window_title, url, " \
    "document, summary, fingerprint FROM memories "

constexpr const char* kLatestSql = VANTOREL_MEMORY_COLUMNS "ORDER BY end_ms DESC, id DESC LIMIT 1";
constexpr const char* kOverlappingWhere = VANTOREL_MEMORY_COLUMNS "WHERE start_ms <= ?2 AND end_ms >= ?1";
constexpr const char* kOverlappingOrder = " ORDER BY start_ms ASC, id ASC LIMIT ?3";

#undef VANTOREL_MEMORY_COLUMNS

Memory memory_from_row(Statement& s) {
    return {.id = s.text(0),
            .start_ms = s.int64(1),
            .end_ms = s.int64(2),
            .moment_id = s.optional_text(3),
            .application_name = s.optional_text(4),
            .bundle_identifier = s.optional_text(5),
            .window_title = s.optional_text(6),
            .url = s.optional_text(7),
            .document = s.optional_text(8),
            .summary = s.text(9),
            .fingerprint = s.text(10)};
}

}  // namespace

StoreResult<void> Memories::insert(const Memory& memory) {
    auto w = core_.writer();
    VANTOREL_TRY_VOID(execute(w.db(),
                              "INSERT INTO memories (id, start_ms, end_ms, moment_id, application_name, "
                              "bundle_identifier, window_title, url, document, summary, fingerprint, model_version) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
                              memory.id, memory.start_ms, memory.end_ms, memory.moment_id, memory.application_name,
                              memory.bundle_identifier, memory.window_title, memory.url, memory.document,
                              memory.summary, memory.fingerprint, "local"));
    return {};
}

StoreResult<std::optional<Memory>> Memories::latest() {
    auto r = core_.reader();
    return query_first(r.db(), kLatestSql, memory_from_row);
}

StoreResult<std::vector<Memory>> Memories::overlapping(std::int64_t from_ms, std::int64_t to_ms, std::uint64_t limit) {
    if (from_ms > to_ms || limit == 0) return std::vector<Memory>{};
    auto r = core_.reader();
    // A memory that reaches into a clearing under way is one the clearing takes.
    const std::string sql =
        kOverlappingWhere + core_.withheld().sql_leaving_out("start_ms", "end_ms") + kOverlappingOrder;
    return query_rows(r.db(), sql, memory_from_row, from_ms, to_ms, limit_parameter(limit, kOversizedMemoryLimit));
}

}  // namespace vantorel::store
