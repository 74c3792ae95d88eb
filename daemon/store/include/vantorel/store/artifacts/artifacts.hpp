// The vault's artifacts: encrypted files in the artifacts directory with one row each. Storing
// writes the file first and the row second; removing deletes the row first, so a crash leaves
// at most a stray file, which the maintenance sweep deletes. Also moves format-0 files (sealed
// with the vault key itself) to format 1, after which the vault key is no longer kept.
// Threading: safe from any thread; every call blocks. Reads go through a read connection and
// take no lock, so they never wait behind a write. The legacy key's lock is innermost.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/common/mutex.hpp"
#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/store/artifacts/artifact_envelope.hpp"
#include "vantorel/store/artifacts/artifact_files.hpp"
#include "vantorel/store/core/records.hpp"
#include "vantorel/store/core/store_error.hpp"

namespace vantorel::store {

class ArtifactLock;

// An artifact whose sealed bytes are checked and opened range by range as they are read.
struct OpenedArtifactContent {
    std::string id;
    std::string content_type;
    OpenedArtifact bytes;
};
class Database;
class VaultCore;

class Artifacts {
public:
    // `legacy_key` is the vault key, kept until no format-0 artifact is left.
    Artifacts(VaultCore& core, common::SecureBuffer legacy_key);

    StoreResult<std::string> put(std::string_view content_type, std::span<const std::uint8_t> plaintext);
    [[nodiscard]] ArtifactLock lock();
    // Writes the file, no row; for callers that insert the row themselves under `held`.
    StoreResult<StagedArtifact> stage(const ArtifactLock& held, std::string_view content_type,
                                      std::span<const std::uint8_t> plaintext);
    // The row of a staged file, inside the caller's statement sequence on `db`.
    static StoreResult<void> insert_row(Database& db, const StagedArtifact& staged);
    StoreResult<ArtifactContent> read(std::string_view artifact_id);
    // Whether the artifact has its row and its file, neither read.
    StoreResult<bool> is_stored(std::string_view artifact_id);
    // The same, decrypted only as its ranges are read.
    StoreResult<OpenedArtifactContent> open(std::string_view artifact_id);
    StoreResult<void> remove(std::string_view artifact_id);
    // Deletes the files of artifacts whose rows are already gone; failures are ignored.
    void remove_files(const std::vector<std::string>& artifact_ids);
    // Returns how many artifacts were migrated.
    StoreResult<std::uint64_t> migrate_legacy();
    // Deletes temporary files and files without a row of their format (artifact_files.hpp).
    StoreResult<void> sweep_stray_files();

private:
    // The legacy key while it is still held, copied out under its lock.
    std::optional<common::SecureBuffer> legacy_key_copy();
    void forget_legacy_key();

    VaultCore& core_;
    common::Mutex legacy_key_mutex_;
    std::optional<common::SecureBuffer> legacy_key_ GUARDED_BY(legacy_key_mutex_);
};

}  // namespace vantorel::store
