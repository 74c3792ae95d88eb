// The catalogue of model packs: the speech-recognition model, the text-embedding model and the
// two local assistant models, with where each comes from on the model hub (repository, pinned
// revision, the exact files with their sizes and digests), where it lives on disk and how it is
// shown. The model directory rule and the environment overrides of repositories, file names and
// local paths are here too: a Catalogue takes them from the Environment the daemon read at start
// and builds the entries from constants and those overrides on every call.
// Threading: an immutable value and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vantorel/common/environment.hpp"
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

// The catalogue as an Environment shapes it. Its variables (the VANTOREL_ ones named below) are
// copied out when it is built; nothing else of the Environment is kept.
class Catalogue {
public:
    // What an Environment without any of the catalogue's variables gives.
    Catalogue();
    explicit Catalogue(const common::Environment& environment);

    // VANTOREL_MODEL_DIR (as set, even empty); else the parent of VANTOREL_ASR_MODEL; else the
    // sibling "models" of VANTOREL_DATA_DIR; else ".vantorel/models".
    [[nodiscard]] const std::filesystem::path& model_directory() const noexcept { return model_directory_; }

    // The four entries, in their fixed order, in the model directory or in `model_directory`.
    [[nodiscard]] std::vector<PackSpec> packs() const;
    [[nodiscard]] std::vector<PackSpec> packs_in(const std::filesystem::path& model_directory) const;
    [[nodiscard]] std::optional<PackSpec> spec_by_id(std::string_view id) const;

    // The packs a download request fetches: the named one (present or not), or every pack not
    // yet present. Fails with "unknown model pack `{id}`".
    [[nodiscard]] PackResult<std::vector<PackSpec>> specs_for_download(const std::optional<std::string>& id) const;
    [[nodiscard]] PackResult<std::vector<PackSpec>> specs_for_download_in(const std::filesystem::path& model_directory,
                                                                          const std::optional<std::string>& id) const;

    // The local assistant packs in `model_directory` (VANTOREL_MLX_MODEL and VANTOREL_MLX_9B_MODEL
    // move them elsewhere).
    [[nodiscard]] PackSpec qwen35_mlx_pack(const std::filesystem::path& model_directory) const;
    [[nodiscard]] PackSpec qwen35_9b_mlx_pack(const std::filesystem::path& model_directory) const;

private:
    common::Environment overrides_;
    std::filesystem::path model_directory_;
};

[[nodiscard]] std::vector<ManifestFile> qwen35_mlx_manifest();
[[nodiscard]] std::vector<ManifestFile> qwen35_9b_mlx_manifest();

// The variable when it is valid UTF-8 and not blank (returned exactly as set); else `fallback`.
[[nodiscard]] std::string env_or(const common::Environment& environment, std::string_view variable,
                                 std::string_view fallback);

[[nodiscard]] std::string unknown_pack_message(std::string_view id);

}  // namespace vantorel::models
