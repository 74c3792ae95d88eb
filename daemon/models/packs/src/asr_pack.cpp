#include "vantorel/models/asr_pack.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "vantorel/common/atomic_file.hpp"
#include "vantorel/common/content_digest.hpp"
#include "vantorel/common/json_writer.hpp"
#include "vantorel/common/strict_json.hpp"
#include "vantorel/models/pack_inspection.hpp"
#include "vantorel/models/tokenizer_json.hpp"
#include "file_reading.hpp"
#include "marker_json.hpp"

namespace vantorel::models {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The pre-tokenizer's split rule of the model's byte-level BPE.
constexpr std::string_view kSplitPattern =
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";

// Files generated here are not secrets; the workers of the same user read them.
constexpr mode_t kGeneratedFileMode = 0644;

struct AsrReadyMarker {
    std::uint64_t v = 0;
    std::string revision;
    std::uint64_t recipe_version = 0;
    std::string manifest_digest;
    std::string tokenizer_sha256;
};

std::expected<std::uint32_t, std::string> marker_number(const json& value, const char* key) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(fmt::format("`{}` must be an unsigned 32-bit number", key));
    }
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

std::expected<AsrReadyMarker, std::string> parse_marker(std::string_view text) {
    auto document = common::read_json_document(text);
    if (!document) return std::unexpected(document.error().text());
    if (!document->is_object()) return std::unexpected(std::string("the marker must be an object"));
    AsrReadyMarker marker;
    for (const char* key : {"v", "revision", "recipe_version", "manifest_digest", "tokenizer_sha256"}) {
        const auto found = document->find(key);
        if (found == document->end()) return std::unexpected(fmt::format("missing field `{}`", key));
        const std::string_view name(key);
        if (name == "v" || name == "recipe_version") {
            auto number = marker_number(*found, key);
            if (!number) return std::unexpected(number.error());
            (name == "v" ? marker.v : marker.recipe_version) = *number;
            continue;
        }
        if (!found->is_string()) return std::unexpected(fmt::format("`{}` must be a string", key));
        std::string& field = name == "revision"          ? marker.revision
                             : name == "manifest_digest" ? marker.manifest_digest
                                                         : marker.tokenizer_sha256;
        field = found->get<std::string>();
    }
    return marker;
}

// Indented JSON: one key per line, two blanks, no final line feed.
std::string encode_marker(const AsrReadyMarker& marker) {
    return fmt::format(
        "{{\n  \"v\": {},\n  \"revision\": {},\n  \"recipe_version\": {},\n  \"manifest_digest\": {},\n  "
        "\"tokenizer_sha256\": {}\n}}",
        marker.v, json_quoted(marker.revision), marker.recipe_version, json_quoted(marker.manifest_digest),
        json_quoted(marker.tokenizer_sha256));
}

std::string error_text(const std::error_code& error) {
    return error.message();
}

std::expected<std::string, std::string> read_input(const fs::path& folder, std::string_view name) {
    auto text = read_file_text(folder / name);
    if (!text) return std::unexpected(fmt::format("could not read {}: {}", name, error_text(text.error())));
    return std::move(*text);
}

Prepared install(const fs::path& target, std::string_view bytes) {
    auto written = common::write_file_atomically(target, bytes, kGeneratedFileMode);
    if (!written) return common::failure(PackErrorKind::Io, written.error().text());
    return {};
}

// The kept lines of merges.txt: not empty, not a "#" comment, one "\r" before "\n" dropped.
std::vector<std::string> merge_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty() && !line.starts_with('#')) lines.emplace_back(line);
    }
    return lines;
}

std::optional<std::uint64_t> token_id(std::string_view key) {
    if (key.starts_with('+')) key.remove_prefix(1);
    if (key.empty() || !std::ranges::all_of(key, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
    if (error != std::errc() || end != key.data() + key.size()) return std::nullopt;
    return id;
}

json added_tokens(const json& config) {
    json tokens = json::array();
    const auto decoder = config.is_object() ? config.find("added_tokens_decoder") : config.end();
    if (!config.is_object() || decoder == config.end() || !decoder->is_object()) return tokens;
    std::vector<std::pair<std::uint64_t, const json*>> kept;
    for (const auto& [key, entry] : decoder->items()) {
        if (const auto id = token_id(key)) kept.emplace_back(*id, &entry);
    }
    std::ranges::stable_sort(kept, {}, &std::pair<std::uint64_t, const json*>::first);
    for (const auto& [id, entry] : kept) {
        const auto field = [&](const char* key) {
            if (!entry->is_object()) return json(nullptr);
            const auto found = entry->find(key);
            return found == entry->end() ? json(nullptr) : *found;
        };
        tokens.push_back(json{{"content", field("content")},
                              {"id", id},
                              {"lstrip", false},
                              {"normalized", false},
                              {"rstrip", false},
                              {"single_word", false},
                              {"special", field("special")}});
    }
    return tokens;
}

json byte_level() {
    return json{{"add_prefix_space", false}, {"trim_offsets", false}, {"type", "ByteLevel"}, {"use_regex", false}};
}

}  // namespace

std::string manifest_digest(std::span<const ManifestFile> files) {
    common::Sha256Hasher hasher;
    for (const auto& file : files) {
        hasher.update(file.path);
        hasher.update(std::string_view("\0", 1));
        std::array<std::uint8_t, 8> size{};
        for (std::size_t i = 0; i < size.size(); ++i) size[i] = static_cast<std::uint8_t>(file.size >> (8 * i));
        hasher.update(size);
        hasher.update(file.sha256.value_or(""));
        hasher.update(std::string_view("\xff", 1));
    }
    return hasher.finish_hex();
}

PackResult<std::string> build_tokenizer_json(std::string_view vocab_json, std::string_view merges_txt,
                                             std::string_view tokenizer_config_json) {
    auto vocab = common::read_json_document(vocab_json);
    if (!vocab) return common::failure(PackErrorKind::Unusable, "invalid vocab.json: " + vocab.error().text());
    json merges = json::array();
    for (auto& line : merge_lines(merges_txt)) merges.push_back(std::move(line));
    auto config = common::read_json_document(tokenizer_config_json);
    if (!config)
        return common::failure(PackErrorKind::Unusable, "invalid tokenizer_config.json: " + config.error().text());

    const json document{
        {"added_tokens", added_tokens(*config)},
        {"decoder", byte_level()},
        {"model", json{{"byte_fallback", false},
                       {"continuing_subword_prefix", ""},
                       {"dropout", nullptr},
                       {"end_of_word_suffix", ""},
                       {"fuse_unk", false},
                       {"ignore_merges", false},
                       {"merges", std::move(merges)},
                       {"type", "BPE"},
                       {"unk_token", nullptr},
                       {"vocab", std::move(*vocab)}}},
        {"normalizer", json{{"type", "NFC"}}},
        {"padding", nullptr},
        {"post_processor", byte_level()},
        {"pre_tokenizer", json{{"pretokenizers", json::array({json{{"behavior", "Isolated"},
                                                                   {"invert", false},
                                                                   {"pattern", json{{"Regex", kSplitPattern}}},
                                                                   {"type", "Split"}},
                                                              byte_level()})},
                               {"type", "Sequence"}}},
        {"truncation", nullptr},
        {"version", "1.0"},
    };
    std::string out;
    common::JsonWriter writer(out, common::JsonStyle{.ill_formed_text = common::IllFormedText::Refused});
    writer.value(document);
    if (writer.failed())
        return common::failure(PackErrorKind::Unusable,
                               std::string("could not encode tokenizer.json: text is not UTF-8"));
    return out;
}

Prepared verify_qwen3_asr_prepared(const fs::path& folder, std::string_view revision,
                                   std::span<const ManifestFile> pinned_files) {
    auto marker_text = read_file_text(folder / kReadyMarkerName);
    if (!marker_text)
        return common::failure(PackErrorKind::Unusable,
                               "ASR ready marker is missing: " + error_text(marker_text.error()));
    auto marker = parse_marker(*marker_text);
    if (!marker) return common::failure(PackErrorKind::Unusable, "ASR ready marker is invalid: " + marker.error());
    if (marker->v != kAsrMarkerVersion || marker->revision != revision || marker->recipe_version != kAsrRecipeVersion ||
        marker->manifest_digest != manifest_digest(pinned_files)) {
        return common::failure(PackErrorKind::Unusable, std::string("ASR model preparation is stale"));
    }
    auto tokenizer = read_file_text(folder / "tokenizer.json");
    if (!tokenizer)
        return common::failure(PackErrorKind::Unusable, "tokenizer.json is missing: " + error_text(tokenizer.error()));
    if (common::sha256_hex(*tokenizer) != marker->tokenizer_sha256) {
        return common::failure(PackErrorKind::Unusable, std::string("tokenizer.json does not match its ready marker"));
    }
    if (auto loaded = load_tokenizer_json(*tokenizer); !loaded) {
        return common::failure(PackErrorKind::Unusable, "tokenizer.json cannot be loaded: " + loaded.error().text());
    }
    return {};
}

Prepared prepare_qwen3_asr(const fs::path& folder, std::string_view revision,
                           std::span<const ManifestFile> pinned_files) {
    if (verify_qwen3_asr_prepared(folder, revision, pinned_files)) return {};
    auto vocab = read_input(folder, "vocab.json");
    if (!vocab) return common::failure(PackErrorKind::Io, vocab.error());
    auto merges = read_input(folder, "merges.txt");
    if (!merges) return common::failure(PackErrorKind::Io, merges.error());
    auto config = read_input(folder, "tokenizer_config.json");
    if (!config) return common::failure(PackErrorKind::Io, config.error());
    auto tokenizer = build_tokenizer_json(*vocab, *merges, *config);
    if (!tokenizer) return std::unexpected(tokenizer.error());
    if (auto loaded = load_tokenizer_json(*tokenizer); !loaded) {
        return common::failure(PackErrorKind::Unusable,
                               "generated tokenizer.json cannot be loaded: " + loaded.error().text());
    }
    if (auto installed = install(folder / "tokenizer.json", *tokenizer); !installed) return installed;
    const AsrReadyMarker marker{.v = kAsrMarkerVersion,
                                .revision = std::string(revision),
                                .recipe_version = kAsrRecipeVersion,
                                .manifest_digest = manifest_digest(pinned_files),
                                .tokenizer_sha256 = common::sha256_hex(*tokenizer)};
    if (auto installed = install(folder / kReadyMarkerName, encode_marker(marker)); !installed) return installed;
    return verify_qwen3_asr_prepared(folder, revision, pinned_files);
}

}  // namespace vantorel::models
