// The application's records of the model library (packs, their states and the running
// download) and of the model job queue. Decoding and encoding: record_json.hpp.
// Threading: plain values; copied from the client's worker thread to the interface.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorel/recall_client/wire_names.hpp"

namespace vantorel::recall_client {

enum class ModelPackState : std::uint8_t {
    notDownloaded,
    downloading,
    verifying,
    paused,
    ready,
    inUse,
    failed,
    incompatible
};

template <>
struct WireNames<ModelPackState> {
    static constexpr std::array<std::pair<ModelPackState, std::string_view>, 8> table{{
        {ModelPackState::notDownloaded, "not_downloaded"},
        {ModelPackState::downloading, "downloading"},
        {ModelPackState::verifying, "verifying"},
        {ModelPackState::paused, "paused"},
        {ModelPackState::ready, "ready"},
        {ModelPackState::inUse, "in_use"},
        {ModelPackState::failed, "failed"},
        {ModelPackState::incompatible, "incompatible"},
    }};
};

struct ModelPack {
    std::string id;
    std::string name;
    std::string capability;
    std::string path;
    bool present = false;
    std::uint64_t bytes = 0;
    bool required = false;
    std::optional<std::string> note;
    std::optional<std::uint64_t> expectedBytes;
    ModelPackState state = ModelPackState::notDownloaded;
    std::optional<std::string> revision;
    std::optional<std::string> error;

    // The state of a pack that names none: ready when its files are present.
    [[nodiscard]] static constexpr ModelPackState defaultState(bool present) noexcept {
        return present ? ModelPackState::ready : ModelPackState::notDownloaded;
    }
    bool operator==(const ModelPack&) const = default;
};

struct ModelDownloadProgress {
    std::string packId;
    std::vector<std::string> queuedPackIds;
    ModelPackState state = ModelPackState::downloading;
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> expectedBytes;
    std::uint64_t completedFiles = 0;
    std::uint64_t totalFiles = 0;
    std::optional<std::string> error;

    // bytes / expectedBytes capped at 1; nothing while the total is unknown or 0.
    [[nodiscard]] std::optional<double> fraction() const;
    // The capped fraction times 100, floored.
    [[nodiscard]] std::optional<std::int64_t> percent() const;
    [[nodiscard]] bool isPaused() const noexcept { return state == ModelPackState::paused; }
    [[nodiscard]] bool isActive() const noexcept {
        return state == ModelPackState::downloading || state == ModelPackState::verifying;
    }
    // The daemon keeps the queue's record while its worker runs: a pack downloading or verifying,
    // or one just ready while the worker moves on to the next; the record goes when the queue ends.
    [[nodiscard]] bool queueRunning() const noexcept { return isActive() || state == ModelPackState::ready; }
    bool operator==(const ModelDownloadProgress&) const = default;
};

struct ModelLibrary {
    std::string directory;
    std::vector<ModelPack> packs;
    std::optional<ModelDownloadProgress> download;

    // The bytes of every pack, present or not.
    [[nodiscard]] std::uint64_t installedBytes() const noexcept;
    bool operator==(const ModelLibrary&) const = default;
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
