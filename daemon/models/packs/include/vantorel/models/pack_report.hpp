// What pack inspection finds for each catalogue pack, and the library of them all.
// Threading: plain values.
#pragma once

#include <string>
#include <vector>

#include "vantorel/contract/model_records.hpp"
#include "vantorel/models/pack_state.hpp"

namespace vantorel::models {

// A pack as the daemon reports it; inspection leaves `unavailable` to the daemon.
using PackReport = contract::ModelPack;

struct LibraryReport {
    std::string directory;
    std::vector<PackReport> packs;  // catalogue order

    bool operator==(const LibraryReport&) const = default;
};

}  // namespace vantorel::models
