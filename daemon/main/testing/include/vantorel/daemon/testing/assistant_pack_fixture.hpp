// A local 4B assistant pack that inspection and the pack check take as installed: every pinned
// file at its exact size (sparse, zero-filled) and the ready marker of its pinned revision.
#pragma once

#include <filesystem>
#include <fstream>
#include <variant>

#include "vantorel/models/catalogue.hpp"
#include "vantorel/models/download.hpp"

namespace vantorel::daemon::testing {

inline models::PackSpec install_4b_pack(const std::filesystem::path& model_directory) {
    const auto pack = models::Catalogue().qwen35_mlx_pack(model_directory);
    const auto& source = std::get<models::PinnedSnapshotSource>(pack.source);
    std::filesystem::create_directories(pack.path);
    for (const auto& file : source.files) {
        std::ofstream out(pack.path / file.path, std::ios::binary);
        out.seekp(static_cast<std::streamoff>(file.size) - 1);
        out.put('x');
    }
    std::ofstream(pack.path / models::kReadyMarkerName)
        << models::snapshot_ready_marker(pack.expected_bytes, source.repository, source.revision);
    return pack;
}

}  // namespace vantorel::daemon::testing
