#include "vantorel/mlx_vlm/snapshot.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "vantorel/common/strict_json.hpp"

namespace vantorel::mlx_vlm {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 10> kRequiredFiles{
    ".vantorel-ready.json",
    "chat_template.jinja",
    "config.json",
    "model.safetensors.index.json",
    "preprocessor_config.json",
    "processor_config.json",
    "tokenizer.json",
    "tokenizer_config.json",
    "video_preprocessor_config.json",
    "vocab.json",
};
// The marker and the configuration are a few kilobytes; more is not a file of a model pack.
constexpr std::uintmax_t kMaxMetadataBytes = std::uintmax_t{4} << 20;

bool is_present(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

std::expected<nlohmann::json, WorkerFailure> read_json_file(const fs::path& path) {
    std::error_code size_error;
    const auto size = fs::file_size(path, size_error);
    if (size_error) {
        return std::unexpected(
            WorkerFailure{fmt::format("could not read {}: {}", path.string(), size_error.message())});
    }
    if (size > kMaxMetadataBytes) {
        return std::unexpected(
            WorkerFailure{fmt::format("could not read {}: larger than {} bytes", path.string(), kMaxMetadataBytes)});
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        return std::unexpected(
            WorkerFailure{fmt::format("could not read {}: {}", path.string(), std::strerror(errno))});
    }
    auto document = common::read_json_document(text);
    if (!document) {
        return std::unexpected(
            WorkerFailure{fmt::format("could not parse {}: {}", path.string(), document.error().text())});
    }
    return std::move(*document);
}

}  // namespace

std::expected<void, WorkerFailure> validate_local_snapshot(const fs::path& model_dir) {
    for (const auto name : kRequiredFiles) {
        if (!is_present(model_dir / name))
            return std::unexpected(WorkerFailure{fmt::format("model snapshot is missing {}", name)});
    }
    const auto marker = read_json_file(model_dir / ".vantorel-ready.json");
    if (!marker) return std::unexpected(marker.error());
    const auto revision = marker->is_object() ? marker->find("revision") : nlohmann::json::const_iterator{};
    const auto verified = marker->is_object() ? marker->find("verified") : nlohmann::json::const_iterator{};
    const bool pinned = marker->is_object() && revision != marker->end() && revision->is_string() &&
                        (*revision == kQwen35_4BRevision || *revision == kQwen35_9BRevision);
    if (!pinned || verified == marker->end() || *verified != true) {
        return std::unexpected(WorkerFailure{"model snapshot ready marker has the wrong revision"});
    }
    const bool weights_fit = *revision == kQwen35_4BRevision
                                 ? is_present(model_dir / "model.safetensors")
                                 : is_present(model_dir / "model-00001-of-00002.safetensors") &&
                                       is_present(model_dir / "model-00002-of-00002.safetensors");
    if (!weights_fit) return std::unexpected(WorkerFailure{"model snapshot weights do not match its pinned revision"});
    const auto config = read_json_file(model_dir / "config.json");
    if (!config) return std::unexpected(config.error());
    if (!config->is_object() || config->value("model_type", nlohmann::json()) != "qwen3_5") {
        return std::unexpected(WorkerFailure{"model is not a Qwen3.5 VLM snapshot"});
    }
    return {};
}

}  // namespace vantorel::mlx_vlm
