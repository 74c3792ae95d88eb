// The reply of `models_list` and the model requests: the library's packs, where each stands,
// and the download queue while it runs.
// Threading: plain values.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vantorel/contract/record_description.hpp"

namespace vantorel::contract {

enum class ModelPackState : std::uint8_t {
    NotDownloaded,
    Downloading,
    Verifying,
    Paused,
    Ready,
    InUse,
    Failed,
    Incompatible
};

[[nodiscard]] constexpr std::string_view wire_name(ModelPackState state) noexcept {
    switch (state) {
        case ModelPackState::NotDownloaded:
            return "not_downloaded";
        case ModelPackState::Downloading:
            return "downloading";
        case ModelPackState::Verifying:
            return "verifying";
        case ModelPackState::Paused:
            return "paused";
        case ModelPackState::Ready:
            return "ready";
        case ModelPackState::InUse:
            return "in_use";
        case ModelPackState::Failed:
            return "failed";
        case ModelPackState::Incompatible:
            return "incompatible";
    }
    return "not_downloaded";
}

struct ModelPack {
    std::string id;
    std::string name;
    std::string capability;
    std::string path;
    bool present = false;
    ModelPackState state = ModelPackState::NotDownloaded;
    std::uint64_t bytes = 0;
    bool required = false;
    std::optional<std::string> note;
    std::optional<std::uint64_t> expected_bytes;
    std::optional<std::string> revision;
    std::optional<std::string> error;
    // Why this build cannot run the pack.
    std::optional<std::string> unavailable;

    bool operator==(const ModelPack&) const = default;
};

struct ModelDownloadProgress {
    std::string pack_id;
    std::vector<std::string> queued_pack_ids;
    ModelPackState state = ModelPackState::Downloading;
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> expected_bytes;
    std::uint64_t completed_files = 0;
    std::uint64_t total_files = 0;
    std::optional<std::string> error;

    // bytes / expected_bytes capped at 1; nothing while the total is unknown or 0.
    [[nodiscard]] std::optional<double> fraction() const {
        if (!expected_bytes || *expected_bytes == 0) return std::nullopt;
        return std::min(1.0, static_cast<double>(bytes) / static_cast<double>(*expected_bytes));
    }
    // The capped fraction times 100, floored.
    [[nodiscard]] std::optional<std::int64_t> percent() const {
        const auto share = fraction();
        if (!share) return std::nullopt;
        return static_cast<std::int64_t>(std::floor(*share * 100.0));
    }
    [[nodiscard]] bool is_paused() const noexcept { return state == ModelPackState::Paused; }
    [[nodiscard]] bool is_active() const noexcept {
        return state == ModelPackState::Downloading || state == ModelPackState::Verifying;
    }
    // The daemon keeps the queue's record while its worker runs: a pack downloading or verifying,
    // or one just ready while the worker moves on to the next; the record goes when the queue ends.
    [[nodiscard]] bool queue_running() const noexcept { return is_active() || state == ModelPackState::Ready; }

    bool operator==(const ModelDownloadProgress&) const = default;
};

struct ModelLibrary {
    std::string directory;
    std::vector<ModelPack> packs;  // catalogue order
    std::optional<ModelDownloadProgress> download;

    // The bytes of every pack, present or not.
    [[nodiscard]] std::uint64_t installed_bytes() const noexcept {
        std::uint64_t total = 0;
        for (const auto& pack : packs) total += pack.bytes;
        return total;
    }

    bool operator==(const ModelLibrary&) const = default;
};

template <>
struct Described<ModelPack> : std::true_type {};
template <>
struct Described<ModelDownloadProgress> : std::true_type {};
template <>
struct Described<ModelLibrary> : std::true_type {};

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, ModelPack>
void describe(Visitor& v, Record& r) {
    v.field("id", r.id);
    v.field("name", r.name);
    v.field("capability", r.capability);
    v.field("path", r.path);
    v.field("present", r.present);
    // A reply without a state (an older daemon's) has a pack ready when its files are present.
    v.defaulted("state", r.state, r.present ? ModelPackState::Ready : ModelPackState::NotDownloaded);
    v.field("bytes", r.bytes);
    v.field("required", r.required);
    v.optional("note", r.note, Absent::LeftOut);
    v.optional("expected_bytes", r.expected_bytes, Absent::LeftOut);
    v.optional("revision", r.revision, Absent::LeftOut);
    v.optional("error", r.error, Absent::LeftOut);
    v.optional("unavailable", r.unavailable, Absent::LeftOut);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, ModelDownloadProgress>
void describe(Visitor& v, Record& r) {
    v.field("pack_id", r.pack_id);
    v.unless_empty("queued_pack_ids", r.queued_pack_ids);
    v.defaulted("state", r.state, ModelPackState::Downloading);
    v.field("bytes", r.bytes);
    v.optional("expected_bytes", r.expected_bytes, Absent::LeftOut);
    v.defaulted("completed_files", r.completed_files);
    v.defaulted("total_files", r.total_files);
    v.optional("error", r.error, Absent::LeftOut);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, ModelLibrary>
void describe(Visitor& v, Record& r) {
    v.field("directory", r.directory);
    v.field("packs", r.packs);
    v.optional("download", r.download, Absent::LeftOut);
}

}  // namespace vantorel::contract
