// The model library as the application reads it (the contract's packs, their states and the
// running download) and the application's record of the model job queue.
// Decoding and encoding: record_json.hpp.
// Threading: plain values; copied from the client's worker thread to the interface.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorel/contract/model_records.hpp"
#include "vantorel/recall_client/wire_names.hpp"

namespace vantorel::recall_client {

using contract::ModelDownloadProgress;
using contract::ModelLibrary;
using contract::ModelPack;
using contract::ModelPackState;

template <>
struct WireNames<ModelPackState> {
    static constexpr std::array<std::pair<ModelPackState, std::string_view>, 8> table{{
        {ModelPackState::NotDownloaded, wire_name(ModelPackState::NotDownloaded)},
        {ModelPackState::Downloading, wire_name(ModelPackState::Downloading)},
        {ModelPackState::Verifying, wire_name(ModelPackState::Verifying)},
        {ModelPackState::Paused, wire_name(ModelPackState::Paused)},
        {ModelPackState::Ready, wire_name(ModelPackState::Ready)},
        {ModelPackState::InUse, wire_name(ModelPackState::InUse)},
        {ModelPackState::Failed, wire_name(ModelPackState::Failed)},
        {ModelPackState::Incompatible, wire_name(ModelPackState::Incompatible)},
    }};
};

struct ModelJob {
    std::string id;
    std::string capability;
    std::string adapter;
    std::string state;
    std::uint32_t attempts = 0;
    std::int64_t createdAtMs = 0;
    std::int64_t updatedAtMs = 0;
    std::optional<std::string> lastError;

    bool operator==(const ModelJob&) const = default;
};

}  // namespace vantorel::recall_client
