// What pack inspection finds for each catalogue pack, and the library of them all.
// Threading: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/models/pack_state.hpp"

namespace vantorel::models {

struct PackReport {
    std::string id;
    std::string name;
    std::string capability;
    std::string path;
    bool present = false;
    PackState state = PackState::NotDownloaded;
    std::uint64_t bytes = 0;
    bool required = false;
    std::optional<std::string> note;
    std::optional<std::uint64_t> expected_bytes;
    std::optional<std::string> revision;
    std::optional<std::string> error;

    bool operator==(const PackReport&) const = default;
};

struct LibraryReport {
    std::string directory;
    std::vector<PackReport> packs;  // catalogue order

    bool operator==(const LibraryReport&) const = default;
};

}  // namespace vantorel::models
