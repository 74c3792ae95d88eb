#include "vantorel/store/core/store_error.hpp"

#include <fmt/format.h>

namespace vantorel::store {

StoreError StoreError::sqlite(int code, std::string message) {
    StoreError error(Kind::Sqlite, std::move(message));
    error.sqlite_code_ = code;
    return error;
}

StoreError StoreError::io(std::error_code error, std::string message) {
    StoreError result(Kind::Io, message.empty() ? error.message() : std::move(message));
    result.io_error_ = error;
    return result;
}

StoreError StoreError::crypto() {
    return StoreError(Kind::Crypto, {});
}
StoreError StoreError::invalid_key() {
    return StoreError(Kind::InvalidKey, {});
}
StoreError StoreError::missing_vault_key() {
    return StoreError(Kind::MissingVaultKey, {});
}
StoreError StoreError::artifact_not_found(std::string id) {
    return StoreError(Kind::ArtifactNotFound, std::move(id));
}
StoreError StoreError::key_provider(std::string text) {
    return StoreError(Kind::KeyProvider, std::move(text));
}
StoreError StoreError::invalid_embedding(std::string text) {
    return StoreError(Kind::InvalidEmbedding, std::move(text));
}
StoreError StoreError::gop_not_found(std::string id) {
    return StoreError(Kind::GopNotFound, std::move(id));
}
StoreError StoreError::gop_stale() {
    return StoreError(Kind::GopStale, {});
}
StoreError StoreError::moment_not_found(std::string id) {
    return StoreError(Kind::MomentNotFound, std::move(id));
}
StoreError StoreError::unsupported_schema_version(long long stored_version) {
    return StoreError(Kind::UnsupportedSchemaVersion, std::to_string(stored_version));
}

StoreError StoreError::query_too_long(std::size_t max_words) {
    return StoreError(Kind::QueryTooLong, std::to_string(max_words));
}

StoreError StoreError::stopped() {
    return StoreError(Kind::Stopped, {});
}

std::string StoreError::text() const {
    switch (kind_) {
        case Kind::Sqlite:
            return "sqlite: " + payload_;
        case Kind::Io:
            return "io: " + payload_;
        case Kind::Crypto:
            return "crypto operation failed";
        case Kind::InvalidKey:
            return "invalid vault key";
        case Kind::MissingVaultKey:
            return "the existing Vault key is missing from the keyring";
        case Kind::ArtifactNotFound:
            return "artifact not found: " + payload_;
        case Kind::KeyProvider:
            return "key provider: " + payload_;
        case Kind::InvalidEmbedding:
            return "invalid embedding: " + payload_;
        case Kind::GopNotFound:
            return "gop segment not found: " + payload_;
        case Kind::GopStale:
            return "gop commit raced with retention";
        case Kind::MomentNotFound:
            return "moment not found: " + payload_;
        case Kind::UnsupportedSchemaVersion:
            return fmt::format("vault schema version {} is newer than this build supports", payload_);
        case Kind::QueryTooLong:
            return fmt::format("the search is too long: search for at most {} words", payload_);
        case Kind::Stopped:
            return "the vault is shutting down";
    }
    return {};
}

std::string StoreError::diagnostic() const {
    static constexpr const char* kNames[] = {"Sqlite",          "Io",
                                             "Crypto",          "InvalidKey",
                                             "MissingVaultKey", "ArtifactNotFound",
                                             "KeyProvider",     "InvalidEmbedding",
                                             "GopNotFound",     "GopStale",
                                             "MomentNotFound",  "UnsupportedSchemaVersion",
                                             "QueryTooLong",    "Stopped"};
    const std::string name = kNames[static_cast<int>(kind_)];
    if (payload_.empty() && kind_ != Kind::Sqlite && kind_ != Kind::Io) return name;
    if (kind_ == Kind::Sqlite) return fmt::format("{}({}: {})", name, sqlite_code_, payload_);
    return fmt::format("{}({})", name, payload_);
}

}  // namespace vantorel::store
