// Fetching packs from the model hub: one file into a sibling ".partial" file that the next
// attempt resumes with a range request and that takes its final name only after its size and
// digest checks; the checks on their own for whole file lists; an assistant pack built in a
// "<folder>.download" staging folder and renamed into place with its ready marker; every pack of
// a download request; and the removal of a pack with what a download left beside it.
// Every file is checked against a digest before a pack counts as ready: the pinned table's
// SHA-256 where it has one, else what the hub lists for the pinned revision (the SHA-256 of a
// large file, the git blob id of a small one); an unpinned repository's files and an unpinned
// embedding file, against what the hub lists for them at "main".
// Threading: every function here blocks the calling thread (file, network and hashing work);
// call them from a blocking task, never from a runtime thread. The cancellation is only read;
// a raised one stops a transfer within about a second and a hash within one 1 MiB block.
// Two downloads of the same destination must not run at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/models/cancellation.hpp"
#include "vantorel/models/catalogue.hpp"
#include "vantorel/models/download_error.hpp"
#include "vantorel/models/hub_client.hpp"

namespace vantorel::models {

// Space that must stay free beyond what an assistant pack still needs.
inline constexpr std::uint64_t kFreeSpaceReserve = 1ull << 30;

// A file the way a check sees it.
struct ExpectedFile {
    std::string path;
    std::uint64_t size = 0;
    // Always present in downloads; a check of the catalogue's table alone may lack one.
    std::optional<FileDigest> digest;
};

[[nodiscard]] std::filesystem::path partial_path(const std::filesystem::path& destination);

// Receives the bytes of the file on disk so far and its expected total when known.
using BytesCallback = std::function<void(std::uint64_t bytes, std::optional<std::uint64_t> total)>;
using ProgressCallback = std::function<void(const DownloadProgress&)>;

[[nodiscard]] Downloaded<> download_huggingface_file(const HubAccess& access, std::string_view repository,
                                                     std::string_view revision, std::string_view path,
                                                     const std::filesystem::path& destination,
                                                     std::optional<std::uint64_t> size,
                                                     const std::optional<FileDigest>& digest,
                                                     const Cancellation& cancellation, const BytesCallback& on_bytes);

[[nodiscard]] Downloaded<std::string> sha256_of_file(const std::filesystem::path& file,
                                                     const Cancellation& cancellation);
// The file's digest of the given kind (a git blob id is hashed with its header).
[[nodiscard]] Downloaded<std::string> digest_of_file(const std::filesystem::path& file, FileDigest::Kind kind,
                                                     const Cancellation& cancellation);

[[nodiscard]] Downloaded<> ensure_not_cancelled(const Cancellation& cancellation);
[[nodiscard]] Downloaded<> verify_one_file(const std::filesystem::path& folder, const ExpectedFile& file,
                                           const Cancellation& cancellation);
[[nodiscard]] Downloaded<> verify_files_with_cancellation(const std::filesystem::path& folder,
                                                          std::span<const ExpectedFile> files,
                                                          const Cancellation& cancellation);
// Deletes the first file that fails (a cancelled check deletes nothing).
[[nodiscard]] Downloaded<> verify_files_removing_corrupt(const std::filesystem::path& folder,
                                                         std::span<const ExpectedFile> files,
                                                         const Cancellation& cancellation);
// The catalogue's table against a folder: size, and the SHA-256 where the table has one.
[[nodiscard]] Downloaded<> verify_files(const std::filesystem::path& folder, std::span<const ManifestFile> files);

// The pinned table joined with the hub's listing of the pinned revision: every file gets the
// digest it is checked against. Fails when the listing lacks a file, names another size, or
// publishes no digest for a file the table does not pin.
[[nodiscard]] Downloaded<std::vector<ExpectedFile>> pinned_files_with_digests(const HubAccess& access,
                                                                              std::string_view repository,
                                                                              std::string_view revision,
                                                                              std::span<const ManifestFile> files,
                                                                              const Cancellation& cancellation);

// The digest the hub lists for `file` at `revision`. A file it lists none for is refused: it
// could not be checked, and nothing unchecked is installed.
[[nodiscard]] Downloaded<FileDigest> listed_digest_of(const HfFile& file, std::string_view revision);

// The marker of a finished assistant pack, byte for byte.
[[nodiscard]] std::string snapshot_ready_marker(std::uint64_t expected_bytes, std::string_view repository,
                                                std::string_view revision);

[[nodiscard]] Downloaded<> download_pinned_snapshot(const HubAccess& access, const PackSpec& pack,
                                                    std::string_view repository, std::string_view revision,
                                                    std::span<const ManifestFile> files,
                                                    const Cancellation& cancellation,
                                                    const ProgressCallback& on_progress);

using PackProgressCallback = std::function<void(const PackSpec&, const DownloadProgress&)>;
[[nodiscard]] Downloaded<> download_packs_with_cancellation(const HubAccess& access, std::span<const PackSpec> packs,
                                                            const Cancellation& cancellation,
                                                            const PackProgressCallback& on_progress);
[[nodiscard]] Downloaded<> download_pack_with_cancellation(const HubAccess& access, const PackSpec& pack,
                                                           const Cancellation& cancellation,
                                                           const ProgressCallback& on_progress);

// Deletes the pack's path, its ".partial" sibling and, for an assistant pack, its staging folder.
// A folder is deleted only when it holds the pack's marker or one of its files, and never when
// it is the root, `home` (HOME as the Environment gives it, when set and not empty) or a folder
// above it.
[[nodiscard]] Downloaded<> remove_pack(const PackSpec& pack, const std::optional<std::filesystem::path>& home);

}  // namespace vantorel::models
