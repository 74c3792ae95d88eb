#include "vantorel/models/catalogue.hpp"

#include <span>

#include <fmt/format.h>

#include "vantorel/common/utf8.hpp"
#include "vantorel/models/pack_inspection.hpp"

namespace vantorel::models {
namespace {

namespace fs = std::filesystem;

inline constexpr std::string_view kAsrRepository = "Qwen/Qwen3-ASR-1.7B";
inline constexpr std::string_view kAsrRevision = "7278e1e70fe206f11671096ffdd38061171dd6e5";
inline constexpr std::string_view kEmbeddingRepository = "nomic-ai/nomic-embed-text-v1.5-GGUF";
inline constexpr std::string_view kEmbeddingFile = "nomic-embed-text-v1.5.Q4_K_M.gguf";
inline constexpr std::string_view kEmbeddingRevision = "0188c9bf409793f810680a5a431e7b899c46104c";
inline constexpr std::string_view kMlx4bRepository = "mlx-community/Qwen3.5-4B-MLX-4bit";
inline constexpr std::string_view kMlx4bRevision = "32f3e8ecf65426fc3306969496342d504bfa13f3";
inline constexpr std::string_view kMlx9bRepository = "mlx-community/Qwen3.5-9B-MLX-4bit";
inline constexpr std::string_view kMlx9bRevision = "938d8919941c6e7efd3c7150eff7fe9d12afa631";

// One row of a pinned table. An empty digest is one the table does not carry: the download then
// checks the file against the digest the hub lists for the pinned revision.
struct PinnedRow {
    std::string_view path;
    std::uint64_t size;
    std::string_view sha256;
};

constexpr PinnedRow kAsrFiles[] = {
    {".gitattributes", 1519, ""},
    {"README.md", 57456, ""},
    {"chat_template.json", 1161, ""},
    {"config.json", 6194, ""},
    {"generation_config.json", 142, ""},
    {"merges.txt", 1671853, ""},
    {"model-00001-of-00002.safetensors", 4220320824, ""},
    {"model-00002-of-00002.safetensors", 478200688, ""},
    {"model.safetensors.index.json", 64821, ""},
    {"preprocessor_config.json", 330, ""},
    {"tokenizer_config.json", 12487, ""},
    {"vocab.json", 2776833, ""},
};

constexpr PinnedRow kMlx4bFiles[] = {
    {"chat_template.jinja", 7756, ""},
    {"config.json", 3366, ""},
    {"model.safetensors", 3034300695, ""},
    {"model.safetensors.index.json", 101944, ""},
    {"preprocessor_config.json", 390, ""},
    {"processor_config.json", 1300, ""},
    {"tokenizer.json", 19989343, ""},
    {"tokenizer_config.json", 1139, ""},
    {"video_preprocessor_config.json", 385, ""},
    {"vocab.json", 6722759, ""},
};

constexpr PinnedRow kMlx9bFiles[] = {
    {"chat_template.jinja", 7756, ""},
    {"config.json", 3331, ""},
    {"model-00001-of-00002.safetensors", 5349771222, ""},
    {"model-00002-of-00002.safetensors", 600449850, ""},
    {"model.safetensors.index.json", 123592, ""},
    {"preprocessor_config.json", 390, ""},
    {"processor_config.json", 1300, ""},
    {"tokenizer.json", 19989343, ""},
    {"tokenizer_config.json", 1139, ""},
    {"video_preprocessor_config.json", 385, ""},
    {"vocab.json", 6722759, ""},
};

// The pinned embedding file's digest, when known.
inline constexpr std::string_view kEmbeddingSha256 = "";

inline constexpr std::uint64_t kAsrPinnedBytes = 4703114308;
inline constexpr std::uint64_t kAsrEstimatedBytes = 4200000000;
inline constexpr std::uint64_t kEmbeddingPinnedBytes = 84106624;
inline constexpr std::uint64_t kEmbeddingEstimatedBytes = 84000000;
inline constexpr std::uint64_t kMlx4bBytes = 3061129077;
inline constexpr std::uint64_t kMlx9bBytes = 5977071067;

// The runtime the speech model runs on in this build.
inline constexpr std::string_view kAsrRuntimeLabel = "C++/GGML";

std::optional<std::string> table_digest(std::string_view digest) {
    if (digest.empty()) return std::nullopt;
    return std::string(digest);
}

std::vector<ManifestFile> manifest_of(std::span<const PinnedRow> rows) {
    std::vector<ManifestFile> files;
    files.reserve(rows.size());
    for (const auto& row : rows) {
        files.push_back(
            ManifestFile{.path = std::string(row.path), .size = row.size, .sha256 = table_digest(row.sha256)});
    }
    return files;
}

// Every variable the catalogue reads.
constexpr std::string_view kCatalogueVariables[] = {
    "VANTOREL_MODEL_DIR",
    "VANTOREL_ASR_MODEL",
    "VANTOREL_DATA_DIR",
    "VANTOREL_ASR_REPOSITORY",
    "VANTOREL_EMBEDDING_REPOSITORY",
    "VANTOREL_EMBEDDING_FILE",
    "VANTOREL_EMBEDDING_MODEL",
    "VANTOREL_MLX_MODEL",
    "VANTOREL_MLX_9B_MODEL",
};

common::Environment catalogue_variables_of(const common::Environment& environment) {
    common::Environment::Variables variables;
    for (const std::string_view name : kCatalogueVariables) {
        if (const auto value = environment.value(name)) variables.emplace(name, *value);
    }
    return common::Environment(std::move(variables));
}

fs::path model_directory_of(const common::Environment& environment) {
    if (const auto dir = environment.value("VANTOREL_MODEL_DIR")) return fs::path(*dir);
    if (const auto asr = environment.value("VANTOREL_ASR_MODEL")) {
        const fs::path path(*asr);
        if (path.has_relative_path() && path.has_parent_path()) return path.parent_path();
    }
    if (const auto data = environment.value("VANTOREL_DATA_DIR")) {
        const fs::path path(*data);
        if (path.has_relative_path() && path.has_parent_path()) return path.parent_path() / "models";
    }
    return fs::path(".vantorel/models");
}

// A set, non-empty override of a local path, taken as raw bytes and not trimmed.
fs::path local_path(const common::Environment& overrides, std::string_view variable, const fs::path& model_directory,
                    std::string_view default_name) {
    if (const auto value = overrides.value(variable); value && !value->empty()) return fs::path(*value);
    return model_directory / default_name;
}

PackSpec asr_pack(const common::Environment& overrides, const fs::path& model_directory) {
    const std::string repository = env_or(overrides, "VANTOREL_ASR_REPOSITORY", kAsrRepository);
    const bool pinned = repository == kAsrRepository;
    SnapshotSource source{.repository = repository, .pin = std::nullopt};
    if (pinned) source.pin = SnapshotPin{.revision = std::string(kAsrRevision), .files = manifest_of(kAsrFiles)};
    return PackSpec{
        .id = std::string(kAsrPackId),
        .name = "Qwen3 ASR",
        .capability = "asr",
        .path = local_path(overrides, "VANTOREL_ASR_MODEL", model_directory, "Qwen3-ASR-1.7B"),
        .note = fmt::format("{} · official safetensors · ZH/EN/JA · {}", repository, kAsrRuntimeLabel),
        .source = std::move(source),
        .expected_bytes = pinned ? kAsrPinnedBytes : kAsrEstimatedBytes,
        .required = true,
    };
}

PackSpec embedding_pack(const common::Environment& overrides, const fs::path& model_directory) {
    const std::string repository = env_or(overrides, "VANTOREL_EMBEDDING_REPOSITORY", kEmbeddingRepository);
    const std::string file = env_or(overrides, "VANTOREL_EMBEDDING_FILE", kEmbeddingFile);
    const bool pinned = repository == kEmbeddingRepository && file == kEmbeddingFile;
    return PackSpec{
        .id = std::string(kEmbeddingPackId),
        .name = "Text embeddings",
        .capability = "embedding",
        .path = local_path(overrides, "VANTOREL_EMBEDDING_MODEL", model_directory, kEmbeddingFile),
        .note = "nomic-embed-text v1.5 Q4 · llama.cpp",
        .source = FileSource{.repository = repository,
                             .file = file,
                             .revision = std::string(pinned ? kEmbeddingRevision : "main"),
                             .pinned = pinned,
                             .sha256 = pinned ? table_digest(kEmbeddingSha256) : std::nullopt},
        .expected_bytes = pinned ? kEmbeddingPinnedBytes : kEmbeddingEstimatedBytes,
        .required = true,
    };
}

}  // namespace

std::string env_or(const common::Environment& environment, std::string_view variable, std::string_view fallback) {
    const auto value = environment.value(variable);
    if (!value) return std::string(fallback);
    const std::string_view text = *value;
    if (!common::is_valid_utf8(text) || common::trim_white_space(text).empty()) return std::string(fallback);
    return std::string(text);
}

std::string unknown_pack_message(std::string_view id) {
    return fmt::format("unknown model pack `{}`", id);
}

std::vector<ManifestFile> qwen35_mlx_manifest() {
    return manifest_of(kMlx4bFiles);
}

std::vector<ManifestFile> qwen35_9b_mlx_manifest() {
    return manifest_of(kMlx9bFiles);
}

Catalogue::Catalogue() : Catalogue(common::Environment()) {}

Catalogue::Catalogue(const common::Environment& environment)
    : overrides_(catalogue_variables_of(environment)), model_directory_(model_directory_of(environment)) {}

PackSpec Catalogue::qwen35_mlx_pack(const fs::path& model_directory) const {
    return PackSpec{
        .id = "llm_qwen35_4b_mlx4",
        .name = "Qwen3.5 4B · MLX 4-bit",
        .capability = "llm_vlm",
        .path = local_path(overrides_, "VANTOREL_MLX_MODEL", model_directory, "Qwen3.5-4B-MLX-4bit"),
        .note = "Recommended local assistant · text and vision · Apache 2.0 · about 3.06 GB",
        .source = PinnedSnapshotSource{.repository = std::string(kMlx4bRepository),
                                       .revision = std::string(kMlx4bRevision),
                                       .files = qwen35_mlx_manifest()},
        .expected_bytes = kMlx4bBytes,
        .required = false,
    };
}

PackSpec Catalogue::qwen35_9b_mlx_pack(const fs::path& model_directory) const {
    return PackSpec{
        .id = "llm_qwen35_9b_mlx4",
        .name = "Qwen3.5 9B · MLX 4-bit",
        .capability = "llm_vlm",
        .path = local_path(overrides_, "VANTOREL_MLX_9B_MODEL", model_directory, "Qwen3.5-9B-MLX-4bit"),
        .note = "Higher-quality local assistant · text and vision · Apache 2.0 · about 5.97 GB",
        .source = PinnedSnapshotSource{.repository = std::string(kMlx9bRepository),
                                       .revision = std::string(kMlx9bRevision),
                                       .files = qwen35_9b_mlx_manifest()},
        .expected_bytes = kMlx9bBytes,
        .required = false,
    };
}

std::vector<PackSpec> Catalogue::packs() const {
    return packs_in(model_directory_);
}

std::vector<PackSpec> Catalogue::packs_in(const fs::path& model_directory) const {
    std::vector<PackSpec> packs;
    packs.push_back(asr_pack(overrides_, model_directory));
    packs.push_back(embedding_pack(overrides_, model_directory));
    packs.push_back(qwen35_mlx_pack(model_directory));
    packs.push_back(qwen35_9b_mlx_pack(model_directory));
    return packs;
}

std::optional<PackSpec> Catalogue::spec_by_id(std::string_view id) const {
    for (auto& pack : packs()) {
        if (pack.id == id) return std::move(pack);
    }
    return std::nullopt;
}

PackResult<std::vector<PackSpec>> Catalogue::specs_for_download(const std::optional<std::string>& id) const {
    return specs_for_download_in(model_directory_, id);
}

PackResult<std::vector<PackSpec>> Catalogue::specs_for_download_in(const fs::path& model_directory,
                                                                   const std::optional<std::string>& id) const {
    auto catalogue = packs_in(model_directory);
    std::vector<PackSpec> chosen;
    if (id) {
        for (auto& pack : catalogue) {
            if (pack.id == *id) {
                chosen.push_back(std::move(pack));
                return chosen;
            }
        }
        return common::failure(PackErrorKind::UnknownPack, unknown_pack_message(*id));
    }
    for (auto& pack : catalogue) {
        if (!inspect_pack(pack).present) chosen.push_back(std::move(pack));
    }
    return chosen;
}

}  // namespace vantorel::models
