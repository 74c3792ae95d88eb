#include <cerrno>
#include <limits>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <fmt/format.h>

#include "vantorel/common/atomic_file.hpp"
#include "vantorel/common/json_writer.hpp"
#include "vantorel/common/saturating.hpp"
#include "vantorel/models/download.hpp"
#include "vantorel/models/pack_inspection.hpp"
#include "marker_json.hpp"
#include "pinned_fetch.hpp"

namespace vantorel::models {

using common::saturating_add;
namespace {

namespace fs = std::filesystem;

// Markers of finished packs are not secrets; the workers of the same user read them.
constexpr mode_t kMarkerMode = 0644;

bool has_length(const fs::path& path, std::uint64_t size) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           static_cast<std::uint64_t>(info.st_size) == size;
}

Downloaded<> fetch_missing(const PinnedFetch& fetch, std::span<const ExpectedFile> files,
                           const Cancellation& cancellation, const ProgressCallback& on_progress) {
    std::uint64_t running = 0;
    const std::uint64_t total_files = files.size();
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (auto live = ensure_not_cancelled(cancellation); !live) return live;
        const auto& file = files[i];
        const fs::path local = fetch.folder / file.path;
        if (has_length(local, file.size)) {
            running = saturating_add(running, file.size);
            on_progress(DownloadProgress{fetch.expected_bytes, i + 1, total_files, running, PackState::Downloading});
            continue;
        }
        if (auto made = create_pack_folder(local.parent_path()); !made) return made;
        const auto on_bytes = [&](std::uint64_t bytes, std::optional<std::uint64_t>) {
            on_progress(DownloadProgress{fetch.expected_bytes, i, total_files, saturating_add(running, bytes),
                                         PackState::Downloading});
        };
        auto fetched = download_huggingface_file(fetch.access, fetch.repository, fetch.revision, file.path, local,
                                                 file.size, std::nullopt, cancellation, on_bytes);
        if (!fetched) return fetched;
        running = saturating_add(running, file.size);
    }
    return {};
}

Downloaded<std::uint64_t> available_space(const fs::path& target) {
    struct statvfs info {};
    if (::statvfs(target.c_str(), &info) != 0) {
        return std::unexpected(DownloadError::io(fmt::format("could not query free space of {}", display_path(target)),
                                                 std::error_code(errno, std::generic_category())));
    }
    const auto blocks = static_cast<std::uint64_t>(info.f_bavail);
    const auto fragment = static_cast<std::uint64_t>(info.f_frsize);
    if (fragment != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / fragment) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return blocks * fragment;
}

Downloaded<> ensure_free_space(const PackSpec& pack, const fs::path& staging, const fs::path& target) {
    const std::uint64_t present = directory_size(staging);
    const std::uint64_t remaining = pack.expected_bytes > present ? pack.expected_bytes - present : 0;
    const std::uint64_t needed = saturating_add(remaining, kFreeSpaceReserve);
    auto available = available_space(target);
    if (!available) return std::unexpected(available.error());
    if (*available < needed) {
        return std::unexpected(DownloadError::failed(fmt::format(
            "not enough free space for {}: need {} bytes for the remaining atomic download and filesystem reserve, "
            "have {} bytes",
            pack.name, needed, *available)));
    }
    return {};
}

Downloaded<> write_marker(const fs::path& staging, const std::string& marker) {
    const fs::path path = staging / kReadyMarkerName;
    if (auto written = common::write_file_atomically(path, marker, kMarkerMode); !written) {
        return std::unexpected(DownloadError::io(written.error().text()));
    }
    return {};
}

}  // namespace

Downloaded<> create_pack_folder(const fs::path& folder) {
    if (folder.empty()) return {};
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return std::unexpected(DownloadError::io(fmt::format("could not create {}", display_path(folder)), error));
    return {};
}

Downloaded<> fetch_and_verify_pinned(const PinnedFetch& fetch, std::span<const ExpectedFile> files,
                                     const Cancellation& cancellation, const ProgressCallback& on_progress) {
    for (int round = 0;; ++round) {
        if (auto fetched = fetch_missing(fetch, files, cancellation, on_progress); !fetched) return fetched;
        on_progress(DownloadProgress{fetch.expected_bytes, 0, files.size(), 0, PackState::Verifying});
        auto verified = verify_files_removing_corrupt(fetch.folder, files, cancellation);
        if (verified || round > 0 || verified.error().kind() != DownloadError::Kind::Failed) return verified;
    }
}

std::string snapshot_ready_marker(std::uint64_t expected_bytes, std::string_view repository,
                                  std::string_view revision) {
    return fmt::format(
        "{{\n  \"expected_bytes\": {},\n  \"repository\": {},\n  \"revision\": {},\n  \"v\": 1,\n  "
        "\"verified\": true\n}}",
        expected_bytes, json_quoted(repository), json_quoted(revision));
}

Downloaded<> download_pinned_snapshot(const HubAccess& access, const PackSpec& pack, std::string_view repository,
                                      std::string_view revision, std::span<const ManifestFile> files,
                                      const Cancellation& cancellation, const ProgressCallback& on_progress) {
    if (auto live = ensure_not_cancelled(cancellation); !live) return live;
    const fs::path staging = staging_path(pack.path);
    if (auto made = create_pack_folder(staging); !made) return made;
    const fs::path target = pack.path.has_parent_path() ? pack.path.parent_path() : fs::path(".");
    if (auto made = create_pack_folder(target); !made) return made;
    if (auto room = ensure_free_space(pack, staging, target); !room) return room;

    auto expected = pinned_files_with_digests(access, repository, revision, files, cancellation);
    if (!expected) return std::unexpected(expected.error());
    const PinnedFetch fetch{.access = access,
                            .repository = repository,
                            .revision = revision,
                            .folder = staging,
                            .expected_bytes = pack.expected_bytes};
    if (auto verified = fetch_and_verify_pinned(fetch, *expected, cancellation, on_progress); !verified)
        return verified;

    if (auto written = write_marker(staging, snapshot_ready_marker(pack.expected_bytes, repository, revision));
        !written) {
        return written;
    }
    struct stat taken {};
    if (::stat(pack.path.c_str(), &taken) == 0) {
        return std::unexpected(DownloadError::failed(
            fmt::format("refusing to replace incomplete model directory `{}`; remove it from Settings and retry",
                        display_path(pack.path))));
    }
    std::error_code error;
    fs::rename(staging, pack.path, error);
    if (error)
        return std::unexpected(DownloadError::io(fmt::format("could not install {}", display_path(pack.path)), error));
    on_progress(
        DownloadProgress{pack.expected_bytes, files.size(), files.size(), pack.expected_bytes, PackState::Ready});
    return {};
}

}  // namespace vantorel::models
