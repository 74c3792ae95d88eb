// What is on disk for each catalogue pack: present or not, its bytes, whether it is ready, its
// pinned revision and what is wrong with it. Derived afresh from the file system on every call;
// nothing is stored. Walks follow links to folders but never enter a folder twice, so a link
// cycle cannot make them descend without end.
// Threading: reads the file system only (blocking); safe from any thread, also while a download
// writes into the same folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>

#include "vantorel/models/catalogue.hpp"
#include "vantorel/models/pack_report.hpp"

namespace vantorel::models {

[[nodiscard]] PackReport inspect_pack(const PackSpec& pack);
// Every pack of the catalogue, in `model_directory` or in the catalogue's own model directory.
[[nodiscard]] LibraryReport library_in(const Catalogue& catalogue, const std::filesystem::path& model_directory);
[[nodiscard]] LibraryReport library(const Catalogue& catalogue);

struct PathPresence {
    bool present = false;
    std::uint64_t bytes = 0;
};
// A regular file is present; a folder only with config.json, a tokenizer file and a weight file.
[[nodiscard]] PathPresence inspect_model_path(const std::filesystem::path& path);
// A .bin, .gguf or .safetensors file (any case) somewhere below, ".partial" files not counted.
[[nodiscard]] bool has_complete_weight(const std::filesystem::path& folder);
// Lengths of every non-folder entry below (a link counts with its own length); 0 when the
// folder cannot be listed. Saturates.
[[nodiscard]] std::uint64_t directory_size(const std::filesystem::path& folder);

// The pack folder's sibling "<name>.download" where an assistant pack is built.
[[nodiscard]] std::filesystem::path staging_path(const std::filesystem::path& pack_folder);

// Text of a path for a report: bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] std::string display_path(const std::filesystem::path& path);

}  // namespace vantorel::models
