#include <algorithm>
#include <limits>

#include <sys/stat.h>

#include <fmt/format.h>

#include "vantorel/common/saturating.hpp"
#include "vantorel/models/asr_pack.hpp"
#include "vantorel/models/download.hpp"
#include "vantorel/models/pack_inspection.hpp"
#include "pinned_fetch.hpp"

namespace vantorel::models {

using common::saturating_add;
namespace {

namespace fs = std::filesystem;

// The inputs of the speech pack's preparation: what an unpinned speech repository must hold.
constexpr std::string_view kAsrTokenizerInputs[] = {"vocab.json", "merges.txt", "tokenizer_config.json"};

std::optional<std::uint64_t> regular_file_length(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

Downloaded<> prepare_asr_if_needed(const PackSpec& pack, std::string_view revision,
                                   std::span<const ManifestFile> files) {
    if (pack.id != kAsrPackId) return {};
    if (auto prepared = prepare_qwen3_asr(pack.path, revision, files); !prepared) {
        return std::unexpected(DownloadError::failed(prepared.error().text()));
    }
    return {};
}

Downloaded<> download_unpinned_snapshot(const HubAccess& access, const PackSpec& pack, const SnapshotSource& source,
                                        const Cancellation& cancellation, const ProgressCallback& on_progress) {
    if (auto made = create_pack_folder(pack.path); !made) return made;
    auto listed = list_huggingface_files(access, source.repository, "main", cancellation);
    if (!listed) return std::unexpected(listed.error());
    for (const HfFile& file : *listed) {
        if (auto digest = listed_digest_of(file, "main"); !digest) return std::unexpected(digest.error());
    }
    std::uint64_t total = 0;
    for (const auto& file : *listed) total = saturating_add(total, file.size.value_or(0));
    if (total == 0) total = pack.expected_bytes;
    const std::uint64_t count = listed->size();
    std::uint64_t running = 0;
    for (std::size_t i = 0; i < listed->size(); ++i) {
        if (auto live = ensure_not_cancelled(cancellation); !live) return live;
        const HfFile& file = (*listed)[i];
        const fs::path local = pack.path / file.path;
        if (const auto length = regular_file_length(local)) {
            running = saturating_add(running, file.size.value_or(*length));
            on_progress(DownloadProgress{total, i + 1, count, running, PackState::Downloading});
            continue;
        }
        if (auto made = create_pack_folder(local.parent_path()); !made) return made;
        const auto on_bytes = [&](std::uint64_t bytes, std::optional<std::uint64_t>) {
            on_progress(DownloadProgress{total, i, count, saturating_add(running, bytes), PackState::Downloading});
        };
        auto fetched = download_huggingface_file(access, source.repository, "main", file.path, local, file.size,
                                                 file.digest, cancellation, on_bytes);
        if (!fetched) return fetched;
        running = saturating_add(running, file.size.value_or(regular_file_length(local).value_or(0)));
        on_progress(DownloadProgress{total, i + 1, count, running, PackState::Downloading});
    }
    return prepare_asr_if_needed(pack, kCustomRevision, {});
}

Downloaded<> download_snapshot_with_pin(const HubAccess& access, const PackSpec& pack, const SnapshotSource& source,
                                        const SnapshotPin& pin, const Cancellation& cancellation,
                                        const ProgressCallback& on_progress) {
    if (auto live = ensure_not_cancelled(cancellation); !live) return live;
    if (auto made = create_pack_folder(pack.path); !made) return made;
    auto expected = pinned_files_with_digests(access, source.repository, pin.revision, pin.files, cancellation);
    if (!expected) return std::unexpected(expected.error());
    const PinnedFetch fetch{.access = access,
                            .repository = source.repository,
                            .revision = pin.revision,
                            .folder = pack.path,
                            .expected_bytes = pack.expected_bytes};
    if (auto verified = fetch_and_verify_pinned(fetch, *expected, cancellation, on_progress); !verified)
        return verified;
    if (auto prepared = prepare_asr_if_needed(pack, pin.revision, pin.files); !prepared) return prepared;
    const std::uint64_t count = pin.files.size();
    on_progress(DownloadProgress{pack.expected_bytes, count, count, pack.expected_bytes, PackState::Ready});
    return {};
}

Downloaded<> download_file_pack(const HubAccess& access, const PackSpec& pack, const FileSource& source,
                                const Cancellation& cancellation, const ProgressCallback& on_progress) {
    if (auto made = create_pack_folder(pack.path.parent_path()); !made) return made;
    std::optional<std::uint64_t> size;
    std::optional<FileDigest> digest;
    if (source.pinned) {
        const ManifestFile pinned{.path = source.file, .size = pack.expected_bytes, .sha256 = source.sha256};
        auto expected =
            pinned_files_with_digests(access, source.repository, source.revision, std::span(&pinned, 1), cancellation);
        if (!expected) return std::unexpected(expected.error());
        size = pack.expected_bytes;
        digest = expected->front().digest;
    } else {
        // Checked like the files of an unpinned repository: by what the hub lists for it.
        auto listed = list_huggingface_files(access, source.repository, source.revision, cancellation);
        if (!listed) return std::unexpected(listed.error());
        const auto entry =
            std::find_if(listed->begin(), listed->end(), [&](const HfFile& file) { return file.path == source.file; });
        if (entry == listed->end()) {
            return std::unexpected(DownloadError::failed(
                fmt::format("`{}` at revision {} does not list {}", source.repository, source.revision, source.file)));
        }
        auto listed_digest = listed_digest_of(*entry, source.revision);
        if (!listed_digest) return std::unexpected(listed_digest.error());
        size = entry->size;
        digest = std::move(*listed_digest);
    }
    const auto on_bytes = [&](std::uint64_t bytes, std::optional<std::uint64_t> total) {
        on_progress(DownloadProgress{total.value_or(pack.expected_bytes), 0, 1, bytes, PackState::Downloading});
    };
    auto fetched = download_huggingface_file(access, source.repository, source.revision, source.file, pack.path, size,
                                             digest, cancellation, on_bytes);
    if (!fetched) return fetched;
    const std::uint64_t on_disk = inspect_model_path(pack.path).bytes;
    on_progress(DownloadProgress{std::max(on_disk, pack.expected_bytes), 1, 1, on_disk, PackState::Ready});
    return {};
}

// Names that only a download of this pack puts into its folder.
bool holds_pack_files(const PackSpec& pack, const fs::path& folder) {
    std::vector<std::string> names{std::string(kReadyMarkerName)};
    if (const auto* snapshot = std::get_if<SnapshotSource>(&pack.source)) {
        if (snapshot->pin) {
            for (const auto& file : snapshot->pin->files) names.push_back(file.path);
        } else {
            names.insert(names.end(), std::begin(kAsrTokenizerInputs), std::end(kAsrTokenizerInputs));
        }
    } else if (const auto* pinned = std::get_if<PinnedSnapshotSource>(&pack.source)) {
        for (const auto& file : pinned->files) names.push_back(file.path);
    }
    for (const auto& name : names) {
        struct stat info {};
        if (::lstat((folder / name).c_str(), &info) == 0) return true;
        if (::lstat(partial_path(folder / name).c_str(), &info) == 0) return true;
    }
    std::error_code error;
    return fs::is_empty(folder, error) && !error;
}

// The root, the home folder and every folder above it are never a pack's folder.
bool is_protected_folder(const fs::path& folder, const std::optional<fs::path>& home) {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(folder, error);
    if (error || resolved == resolved.root_path()) return true;
    if (home && !home->empty()) {
        const fs::path home_path = fs::weakly_canonical(*home, error);
        if (error) return true;
        const auto [end, ignored] = std::mismatch(resolved.begin(), resolved.end(), home_path.begin(), home_path.end());
        if (end == resolved.end()) return true;
    }
    return false;
}

Downloaded<> remove_entry(const PackSpec& pack, const fs::path& path, bool staging,
                          const std::optional<fs::path>& home) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {};
    std::error_code error;
    if (S_ISDIR(info.st_mode)) {
        if (is_protected_folder(path, home) || (!staging && !holds_pack_files(pack, path))) {
            return std::unexpected(DownloadError::failed(
                fmt::format("refusing to remove {}: it does not hold the {} model", display_path(path), pack.name)));
        }
        fs::remove_all(path, error);
    } else {
        fs::remove(path, error);
    }
    if (error) return std::unexpected(DownloadError::io(fmt::format("could not remove {}", display_path(path)), error));
    return {};
}

}  // namespace

Downloaded<> download_pack_with_cancellation(const HubAccess& access, const PackSpec& pack,
                                             const Cancellation& cancellation, const ProgressCallback& on_progress) {
    if (auto live = ensure_not_cancelled(cancellation); !live) return live;
    if (inspect_pack(pack).present) {
        const std::uint64_t on_disk = inspect_model_path(pack.path).bytes;
        on_progress(DownloadProgress{std::max<std::uint64_t>(on_disk, 1), 1, 1, on_disk, PackState::Ready});
        return {};
    }
    if (const auto* snapshot = std::get_if<SnapshotSource>(&pack.source)) {
        if (snapshot->pin)
            return download_snapshot_with_pin(access, pack, *snapshot, *snapshot->pin, cancellation, on_progress);
        return download_unpinned_snapshot(access, pack, *snapshot, cancellation, on_progress);
    }
    if (const auto* pinned = std::get_if<PinnedSnapshotSource>(&pack.source)) {
        return download_pinned_snapshot(access, pack, pinned->repository, pinned->revision, pinned->files, cancellation,
                                        on_progress);
    }
    return download_file_pack(access, pack, std::get<FileSource>(pack.source), cancellation, on_progress);
}

Downloaded<> download_packs_with_cancellation(const HubAccess& access, std::span<const PackSpec> packs,
                                              const Cancellation& cancellation,
                                              const PackProgressCallback& on_progress) {
    for (const auto& pack : packs) {
        const auto report = [&](const DownloadProgress& progress) { on_progress(pack, progress); };
        if (auto downloaded = download_pack_with_cancellation(access, pack, cancellation, report); !downloaded) {
            return downloaded;
        }
    }
    return {};
}

Downloaded<> remove_pack(const PackSpec& pack, const std::optional<fs::path>& home) {
    if (auto removed = remove_entry(pack, pack.path, false, home); !removed) return removed;
    if (auto removed = remove_entry(pack, partial_path(pack.path), false, home); !removed) return removed;
    if (std::holds_alternative<PinnedSnapshotSource>(pack.source))
        return remove_entry(pack, staging_path(pack.path), true, home);
    return {};
}

}  // namespace vantorel::models
