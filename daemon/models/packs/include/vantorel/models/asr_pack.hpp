// Preparation of the speech-recognition pack. Its repository ships a byte-level BPE vocabulary
// (vocab.json), the merge list (merges.txt) and tokenizer_config.json, but no single-file
// tokenizer.json; after each download the daemon builds that file and records the preparation
// in the ready marker. The pack is ready only when the marker matches the pin (revision, recipe,
// manifest digest) and tokenizer.json matches the marker and loads.
// Threading: synchronous, blocking file work, no locks; two preparations of one folder end with
// the last rename in place.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "vantorel/models/catalogue.hpp"
#include "vantorel/models/pack_error.hpp"

namespace vantorel::models {

// The revision an unpinned repository is prepared for.
inline constexpr std::string_view kCustomRevision = "custom";
inline constexpr std::uint32_t kAsrMarkerVersion = 1;
inline constexpr std::uint32_t kAsrRecipeVersion = 1;

using Prepared = PackResult<>;

[[nodiscard]] Prepared verify_qwen3_asr_prepared(const std::filesystem::path& folder, std::string_view revision,
                                                 std::span<const ManifestFile> pinned_files);
// Verifies first and rebuilds only what verification refuses.
[[nodiscard]] Prepared prepare_qwen3_asr(const std::filesystem::path& folder, std::string_view revision,
                                         std::span<const ManifestFile> pinned_files);

// The bytes of tokenizer.json built from the three files' texts (compact JSON, keys sorted).
[[nodiscard]] PackResult<std::string> build_tokenizer_json(std::string_view vocab_json, std::string_view merges_txt,
                                                           std::string_view tokenizer_config_json);

// SHA-256 over, per file: path, 0x00, size as 8 bytes little-endian, the digest text, 0xFF.
[[nodiscard]] std::string manifest_digest(std::span<const ManifestFile> files);

}  // namespace vantorel::models
