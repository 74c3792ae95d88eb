#include "vantorel/models/pack_inspection.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <system_error>

#include <sys/stat.h>

#include "vantorel/common/ascii_case.hpp"
#include "vantorel/common/saturating.hpp"
#include "vantorel/common/strict_json.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/models/asr_pack.hpp"
#include "file_reading.hpp"

namespace vantorel::models {

using common::saturating_add;
namespace {

namespace fs = std::filesystem;

// A folder's identity, so a walk that follows links enters each folder once.
using FolderId = std::pair<dev_t, ino_t>;

std::optional<FolderId> folder_id(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return FolderId{info.st_dev, info.st_ino};
}

std::uint64_t size_below(const fs::path& folder, std::set<FolderId>& seen) {
    const auto id = folder_id(folder);
    if (!id || !seen.insert(*id).second) return 0;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return 0;
    std::uint64_t total = 0;
    for (const auto& entry : entries) {
        std::error_code kind_error;
        if (entry.is_directory(kind_error)) {
            total = saturating_add(total, size_below(entry.path(), seen));
            continue;
        }
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0) continue;
        total = saturating_add(total, static_cast<std::uint64_t>(info.st_size));
    }
    return total;
}

bool is_weight_file(const fs::path& path) {
    const std::string name = path.filename().string();
    if (!common::is_valid_utf8(name) || name.ends_with(".partial")) return false;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string extension = common::ascii_lowercase(std::string_view(name).substr(dot + 1));
    return extension == "bin" || extension == "gguf" || extension == "safetensors";
}

bool weight_below(const fs::path& folder, std::set<FolderId>& seen) {
    const auto id = folder_id(folder);
    if (!id || !seen.insert(*id).second) return false;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return false;
    for (const auto& entry : entries) {
        std::error_code kind_error;
        if (entry.is_directory(kind_error)) {
            if (weight_below(entry.path(), seen)) return true;
        } else if (!kind_error && is_weight_file(entry.path())) {
            return true;
        }
    }
    return false;
}

bool is_plain_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::optional<std::uint64_t> file_length(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

// The marker counts when it is a JSON object whose "revision" is exactly the pinned one.
bool snapshot_marker_counts(const fs::path& folder, std::string_view revision) {
    const auto text = read_file_text(folder / kReadyMarkerName);
    if (!text) return false;
    const auto marker = common::read_json_document(*text);
    if (!marker || !marker->is_object()) return false;
    const auto found = marker->find("revision");
    return found != marker->end() && found->is_string() && found->get_ref<const std::string&>() == revision;
}

PackReport base_record(const PackSpec& pack) {
    return PackReport{.id = pack.id,
                      .name = pack.name,
                      .capability = pack.capability,
                      .path = display_path(pack.path),
                      .present = false,
                      .state = PackState::NotDownloaded,
                      .bytes = 0,
                      .required = pack.required,
                      .note = pack.note,
                      .expected_bytes = pack.expected_bytes,
                      .revision = std::nullopt,
                      .error = std::nullopt};
}

void mark_ready(PackReport& record) {
    record.present = true;
    record.state = PackState::Ready;
    record.error.reset();
}

void inspect_asr(const PackSpec& pack, const SnapshotSource& source, PackReport& record) {
    record.bytes = directory_size(pack.path);
    if (source.pin) record.revision = source.pin->revision;
    const auto verified = source.pin ? verify_qwen3_asr_prepared(pack.path, source.pin->revision, source.pin->files)
                                     : verify_qwen3_asr_prepared(pack.path, kCustomRevision, {});
    if (verified) {
        mark_ready(record);
    } else {
        record.state = PackState::Failed;
        record.error = verified.error().text();
    }
}

void inspect_snapshot(const PackSpec& pack, const PinnedSnapshotSource& source, PackReport& record) {
    record.bytes = directory_size(pack.path);
    record.revision = source.revision;
    if (snapshot_marker_counts(pack.path, source.revision)) {
        for (const auto& file : source.files) {
            if (file_length(pack.path / file.path) != file.size) {
                record.state = PackState::Failed;
                record.error = file.path + " is missing or has the wrong size";
                return;
            }
        }
        mark_ready(record);
        return;
    }
    const auto staging = staging_path(pack.path);
    std::error_code error;
    if (fs::is_directory(staging, error)) {
        record.state = PackState::Downloading;
        record.bytes = directory_size(staging);
        record.error = "download is resumable; continue from Settings";
    }
}

void inspect_path(const PackSpec& pack, PackReport& record) {
    if (const auto* file = std::get_if<FileSource>(&pack.source); file != nullptr && file->pinned) {
        record.revision = file->revision;
    }
    const auto presence = inspect_model_path(pack.path);
    record.bytes = presence.bytes;
    if (presence.present) mark_ready(record);
}

}  // namespace

std::string display_path(const fs::path& path) {
    return common::decode_utf8_lossy(path.native());
}

fs::path staging_path(const fs::path& pack_folder) {
    fs::path staging = pack_folder;
    staging += ".download";
    return staging;
}

std::uint64_t directory_size(const fs::path& folder) {
    std::set<FolderId> seen;
    return size_below(folder, seen);
}

bool has_complete_weight(const fs::path& folder) {
    std::set<FolderId> seen;
    return weight_below(folder, seen);
}

PathPresence inspect_model_path(const fs::path& path) {
    if (is_plain_file(path)) return PathPresence{.present = true, .bytes = file_length(path).value_or(0)};
    std::error_code error;
    if (!fs::is_directory(path, error)) return PathPresence{};
    const std::uint64_t bytes = directory_size(path);
    const bool tokenizer =
        std::ranges::any_of(std::initializer_list<std::string_view>{"tokenizer.json", "tokenizer.model", "vocab.json"},
                            [&](std::string_view name) { return is_plain_file(path / name); });
    const bool present = is_plain_file(path / "config.json") && tokenizer && has_complete_weight(path);
    return PathPresence{.present = present, .bytes = bytes};
}

PackReport inspect_pack(const PackSpec& pack) {
    PackReport record = base_record(pack);
    if (const auto* snapshot = std::get_if<SnapshotSource>(&pack.source);
        snapshot != nullptr && pack.id == kAsrPackId) {
        inspect_asr(pack, *snapshot, record);
    } else if (const auto* pinned = std::get_if<PinnedSnapshotSource>(&pack.source)) {
        inspect_snapshot(pack, *pinned, record);
    } else {
        inspect_path(pack, record);
    }
    return record;
}

LibraryReport library_in(const Catalogue& catalogue, const fs::path& model_directory) {
    LibraryReport result{.directory = display_path(model_directory), .packs = {}};
    for (const auto& pack : catalogue.packs_in(model_directory)) result.packs.push_back(inspect_pack(pack));
    return result;
}

LibraryReport library(const Catalogue& catalogue) {
    return library_in(catalogue, catalogue.model_directory());
}

}  // namespace vantorel::models
