// The vault's relational layout and the fixed opening sequence that creates it or brings an
// older vault up to the current version. Runs on the writing connection before any other
// connection exists; not thread-safe by itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/store/core/database.hpp"
#include "vantorel/store/core/store_error.hpp"

namespace vantorel::store {

inline constexpr std::int64_t kCurrentSchemaVersion = 21;

// Creates what is missing, runs every migration and writes the current version. A vault whose
// stored version is newer than kCurrentSchemaVersion is refused before anything is changed.
StoreResult<void> run_schema_sequence(Database& db);

// The full-text table's own rows hold each index row's evidence id (`c0`) beside its rowid, which
// the table does not index: with `evidence_fts_content_evidence` on it, deleting the index rows of
// some evidence reads those rows alone, not every row's text. Making it reads every row's text,
// tens of seconds at a year of recording, and holds the writer meanwhile: the opening sequence
// makes it only while the table holds at most kFullTextRowsIndexedAtOpening rows, so that an
// older, larger vault still opens at once. Such a vault goes on without it: a history clearing
// there reads the table once on a read-only connection instead, so recording never waits for the
// index to be made. Nothing when the table holds more than `at_most_rows` rows, or when it is there.
inline constexpr std::int64_t kFullTextRowsIndexedAtOpening = 20'000;
StoreResult<void> make_full_text_row_index(Database& db, std::int64_t at_most_rows);
StoreResult<bool> has_full_text_row_index(Database& db);

// A history clearing under way is kept in `vault_meta` under this prefix and the range's start,
// with its end as the value, until it is through.
inline constexpr std::string_view kHistoryClearingKeyPrefix = "history_clearing_from_ms:";
// The `vault_meta` key that says the full-text index may still hold, in its pages, words of rows
// deleted as marks (by a clearing of many rows, or one an older build cut short): the clearing
// merges the whole index once, and a clearing cut short does so when it is finished.
inline constexpr std::string_view kFullTextMergeOwedKey = "full_text_merge_owed";

StoreResult<bool> table_exists(Database& db, std::string_view table);
StoreResult<std::vector<std::string>> table_column_names(Database& db, std::string_view table);

}  // namespace vantorel::store
