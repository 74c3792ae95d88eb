// StoreError: the one error of every vault operation. Its display text is what a failed reply
// carries, so the texts are fixed. Plain value type; safe to copy between threads.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <system_error>

namespace vantorel::store {

class StoreError {
public:
    enum class Kind {
        Sqlite,
        Io,
        Crypto,
        InvalidKey,
        MissingVaultKey,
        ArtifactNotFound,
        KeyProvider,
        InvalidEmbedding,
        GopNotFound,
        GopStale,
        MomentNotFound,
        // A vault written by a newer build: refused rather than migrated downwards.
        UnsupportedSchemaVersion,
        // A search of more words than the index is asked to match at once.
        QueryTooLong,
        // Work in lots (a history clearing) stopped between two lots for the daemon's shutdown.
        Stopped,
    };

    // `code` is the engine's extended result code, `message` its error text.
    static StoreError sqlite(int code, std::string message);
    // `message` replaces the system's text when the failure is our own (e.g. a path without parent).
    static StoreError io(std::error_code error, std::string message = {});
    static StoreError crypto();
    static StoreError invalid_key();
    static StoreError missing_vault_key();
    static StoreError artifact_not_found(std::string id);
    static StoreError key_provider(std::string text);
    static StoreError invalid_embedding(std::string text);
    static StoreError gop_not_found(std::string id);
    static StoreError gop_stale();
    static StoreError moment_not_found(std::string id);
    static StoreError unsupported_schema_version(long long stored_version);
    static StoreError query_too_long(std::size_t max_words);
    static StoreError stopped();

    Kind kind() const { return kind_; }
    // The fixed display text, e.g. "sqlite: database is locked" or "invalid vault key".
    std::string text() const;
    // The variant's name with its payload, e.g. "ArtifactNotFound(0190...)".
    std::string diagnostic() const;
    // The wrapped engine result code (Sqlite only; 0 otherwise).
    int sqlite_code() const { return kind_ == Kind::Sqlite ? sqlite_code_ : 0; }
    // The wrapped system error (Io only; empty otherwise).
    std::error_code io_error() const { return kind_ == Kind::Io ? io_error_ : std::error_code{}; }

private:
    StoreError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    std::string payload_;
    int sqlite_code_ = 0;
    std::error_code io_error_;
};

template <typename T>
using StoreResult = std::expected<T, StoreError>;

}  // namespace vantorel::store
