// The files of the vault's artifacts directory: "<id>.vnv1" (format 1), "<id>.vnv0" (format 0,
// left by older vaults until migrated) and ".<name>.<uuid>.tmp" while a file is being written.
// An artifact id becomes a file name only when it is canonical UUID text, so no id can name a
// path outside the directory; an id that is not is treated as one that has no artifact.
// Nothing here touches the database or takes a lock: the vault serialises all work on these
// files with its artifact lock and supplies the rows (content type, wrapped key, format).
// Threading: safe from any thread; callers serialise work on one directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/store/artifacts/artifact_envelope.hpp"
#include "vantorel/store/core/store_error.hpp"

namespace vantorel::store {

inline constexpr std::string_view kArtifactFileExtension = ".vnv1";
inline constexpr std::string_view kLegacyArtifactFileExtension = ".vnv0";

// True for the ids the vault makes: lower-case hyphenated UUID text of 36 characters.
[[nodiscard]] bool is_valid_artifact_id(std::string_view artifact_id) noexcept;

// "<dir>/<id>.vnv1"; ArtifactNotFound(id) for an id that is not valid.
[[nodiscard]] StoreResult<std::filesystem::path> artifact_path(const std::filesystem::path& artifacts_dir,
                                                               std::string_view artifact_id);
// "<dir>/<id>.vnv0"; ArtifactNotFound(id) for an id that is not valid.
[[nodiscard]] StoreResult<std::filesystem::path> legacy_artifact_path(const std::filesystem::path& artifacts_dir,
                                                                      std::string_view artifact_id);

// Writes a private (0600) file through a temporary file and a rename, flushing file and directory.
// On failure the target is as it was and no temporary file is left.
[[nodiscard]] StoreResult<void> atomic_write_private(const std::filesystem::path& target,
                                                     std::span<const std::uint8_t> bytes);

// An artifact whose file is written and whose row is not yet committed.
struct StagedArtifact {
    std::string id;
    std::string content_type;
    std::vector<std::uint8_t> wrapped_key;
    std::vector<std::uint8_t> wrapping_nonce;
    // The plaintext length; the file is kArtifactEnvelopeOverhead bytes longer.
    std::uint64_t byte_length = 0;
};

// Makes a new id, seals `plaintext` under `wrap_key` and writes "<id>.vnv1". The row to insert is
// (id, content_type, byte_length, format_version 1, wrapped_key, wrapping_nonce).
[[nodiscard]] StoreResult<StagedArtifact> stage_artifact_file(const std::filesystem::path& artifacts_dir,
                                                              std::span<const std::uint8_t> wrap_key,
                                                              std::string_view content_type,
                                                              std::span<const std::uint8_t> plaintext);
// Removes a staged file whose row was not committed; every failure is ignored.
void discard_staged_artifact(const std::filesystem::path& artifacts_dir, std::string_view artifact_id) noexcept;

// Reads and opens "<id>.vnv1" with the row's wrapped key and nonce (nullopt for a NULL column,
// which fails with Crypto). A missing or unreadable file is Io.
[[nodiscard]] StoreResult<common::SecureBuffer> read_artifact_file(
    const std::filesystem::path& artifacts_dir, std::span<const std::uint8_t> wrap_key, std::string_view artifact_id,
    std::string_view content_type, std::optional<std::span<const std::uint8_t>> wrapped_key,
    std::optional<std::span<const std::uint8_t>> wrapping_nonce);
// The same, the body checked whole and kept sealed, to be decrypted in pieces.
[[nodiscard]] StoreResult<OpenedArtifact> open_artifact_file(
    const std::filesystem::path& artifacts_dir, std::span<const std::uint8_t> wrap_key, std::string_view artifact_id,
    std::string_view content_type, std::optional<std::span<const std::uint8_t>> wrapped_key,
    std::optional<std::span<const std::uint8_t>> wrapping_nonce);
// Reads and opens "<id>.vnv0" with the legacy key (the vault key itself).
[[nodiscard]] StoreResult<common::SecureBuffer> read_legacy_artifact_file(const std::filesystem::path& artifacts_dir,
                                                                          std::span<const std::uint8_t> legacy_key,
                                                                          std::string_view artifact_id,
                                                                          std::string_view content_type);

// Deletes "<id>.vnv1"; a missing file, or an id that is not valid, is success.
[[nodiscard]] StoreResult<void> delete_artifact_file(const std::filesystem::path& artifacts_dir,
                                                     std::string_view artifact_id);
// Deletes "<id>.vnv0"; a missing file, or an id that is not valid, is success.
[[nodiscard]] StoreResult<void> delete_legacy_artifact_file(const std::filesystem::path& artifacts_dir,
                                                            std::string_view artifact_id);

// The new sealing of a migrated artifact, for its row (format_version 1).
struct ResealedArtifact {
    std::vector<std::uint8_t> wrapped_key;
    std::vector<std::uint8_t> wrapping_nonce;
};

// First half of migrating one format-0 artifact: opens "<id>.vnv0" with the legacy key, seals the
// plaintext anew and writes "<id>.vnv1". The .vnv0 file stays until the caller has updated the
// row and calls delete_legacy_artifact_file, so a failure at any point loses nothing.
[[nodiscard]] StoreResult<ResealedArtifact> reseal_legacy_artifact_file(const std::filesystem::path& artifacts_dir,
                                                                        std::span<const std::uint8_t> legacy_key,
                                                                        std::span<const std::uint8_t> wrap_key,
                                                                        std::string_view artifact_id,
                                                                        std::string_view content_type);

// The format_version of the artifact row with this id, nullopt when there is none.
using ArtifactFormatLookup = std::function<StoreResult<std::optional<std::int64_t>>(std::string_view artifact_id)>;

// The start-up sweep of the directory: deletes leftover temporary files and every "<id>.vnv0" or
// "<id>.vnv1" whose row is missing or names the other format; leaves everything else alone. The
// first failed deletion, listing or lookup stops the sweep and is returned.
[[nodiscard]] StoreResult<void> sweep_artifact_files(const std::filesystem::path& artifacts_dir,
                                                     const ArtifactFormatLookup& format_of);

}  // namespace vantorel::store
