// The vault's relational layout and the fixed opening sequence that creates it or brings an
// older vault up to the current version. Runs on the writing connection before any other
// connection exists; not thread-safe by itself.
#pragma once

#include <cstdint>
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

StoreResult<bool> table_exists(Database& db, std::string_view table);
StoreResult<std::vector<std::string>> table_column_names(Database& db, std::string_view table);

}  // namespace vantorel::store
