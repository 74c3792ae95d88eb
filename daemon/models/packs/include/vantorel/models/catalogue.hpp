// The catalogue of model packs: the speech-recognition model, the text-embedding model and the
// two local assistant models, with where each comes from on the model hub (repository, pinned
// revision, the exact files with their sizes and digests), where it lives on disk and how it is
// shown. The model directory rule and the environment overrides of repositories, file names and
// local paths are here too. The catalogue is rebuilt from constants and the environment on every
// call, so a change of the environment is seen by the next call.
// Threading: pure functions over the process environment; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vantorel/models/pack_error.hpp"

namespace vantorel::models {

inline constexpr std::string_view kAsrPackId = "asr";
inline constexpr std::string_view kEmbeddingPackId = "embedding";
inline constexpr std::string_view kReadyMarkerName = ".vantorel-ready.json";

// One pinned file of a pack.
struct ManifestFile {
    // Relative to the pack folder (and to the repository root).
    std::string path;
    std::uint64_t size = 0;
    // 64 lower-case hex digits when the table pins the content; otherwise the download takes
    // the digest the hub publishes for the pinned revision.
    std::optional<std::string> sha256;

    bool operator==(const ManifestFile&) const = default;
};

struct SnapshotPin {
    std::string revision;  // 40 lower-case hex digits
    std::vector<ManifestFile> files;
};

// A whole repository: pinned only while it is the catalogue's default repository.
struct SnapshotSource {
    std::string repository;
    std::optional<SnapshotPin> pin;
};

// A repository at one commit, installed atomically with a ready marker.
struct PinnedSnapshotSource {
    std::string repository;
    std::string revision;
    std::vector<ManifestFile> files;
};

// One file of a repository.
struct FileSource {
    std::string repository;
    std::string file;
    // A 40-hex commit when pinned, else "main".
    std::string revision;
    bool pinned = false;
    // The pinned content digest, when the table carries one.
    std::optional<std::string> sha256;
};

using PackSource = std::variant<SnapshotSource, PinnedSnapshotSource, FileSource>;

struct PackSpec {
    std::string id;
    std::string name;
    std::string capability;
    // A single file (the embedding pack) or a folder.
    std::filesystem::path path;
    std::string note;
    PackSource source;
    std::uint64_t expected_bytes = 0;
    bool required = false;
};

// The four entries, in their fixed order, for a model directory.
[[nodiscard]] std::vector<PackSpec> catalog_in(const std::filesystem::path& model_directory);
// VANTOREL_MODEL_DIR (as set, even empty); else the parent of VANTOREL_ASR_MODEL; else the
// sibling "models" of VANTOREL_DATA_DIR; else ".vantorel/models".
[[nodiscard]] std::filesystem::path model_directory();
[[nodiscard]] std::optional<PackSpec> spec_by_id(std::string_view id);

// The packs a download request fetches: the named one (present or not), or every pack not yet
// present. Fails with "unknown model pack `{id}`".
[[nodiscard]] PackResult<std::vector<PackSpec>> specs_for_download(const std::optional<std::string>& id);
[[nodiscard]] PackResult<std::vector<PackSpec>> specs_for_download_in(const std::filesystem::path& model_directory,
                                                                      const std::optional<std::string>& id);

[[nodiscard]] PackSpec qwen35_mlx_pack(const std::filesystem::path& model_directory);
[[nodiscard]] PackSpec qwen35_9b_mlx_pack(const std::filesystem::path& model_directory);
[[nodiscard]] std::vector<ManifestFile> qwen35_mlx_manifest();
[[nodiscard]] std::vector<ManifestFile> qwen35_9b_mlx_manifest();

// The variable when it is valid UTF-8 and not blank (returned exactly as set); else `fallback`.
[[nodiscard]] std::string env_or(const char* variable, std::string_view fallback);

[[nodiscard]] std::string unknown_pack_message(std::string_view id);

}  // namespace vantorel::models
