// Opening one SQLCipher connection under a raw 32-byte key, with the checks and settings every
// vault connection carries, and the owner-only modes of the database files.
// Threading: free functions; each returned connection is used by one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "vantorel/store/core/database.hpp"
#include "vantorel/store/core/store_error.hpp"

namespace vantorel::store {

// Keys the connection (raw key, no passphrase derivation), checks that the engine is SQLCipher
// and that the key opens the file, then applies the connection settings. Only a key that does
// not open the file gives InvalidKey; a locked, unreadable or damaged file gives its own error.
StoreResult<Database> open_keyed_database(const std::filesystem::path& path, std::span<const std::uint8_t> key);

// Changes the key of an open, keyed connection in place (the database must not be in WAL mode).
StoreResult<void> rekey_database(Database& db, std::span<const std::uint8_t> new_key);

// Mode 0600 on the database and, when present, its -wal and -shm companions.
StoreResult<void> set_database_file_permissions(const std::filesystem::path& path);

}  // namespace vantorel::store
