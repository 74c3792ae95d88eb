#include "vantorel/settings/storage_snapshot.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <system_error>

#include "vantorel/common/byte_count.hpp"

namespace vantorel::settings {
namespace fs = std::filesystem;

namespace {

bool isHidden(const fs::path& path) {
    const auto name = path.filename().native();
    return !name.empty() && name.front() == '.';
}

bool isInside(const fs::path& inner, const fs::path& outer) {
    std::error_code error;
    const auto a = fs::weakly_canonical(inner, error);
    if (error) return false;
    const auto b = fs::weakly_canonical(outer, error);
    if (error) return false;
    const auto relative = a.lexically_relative(b);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

}  // namespace

std::uint64_t VantorelStorageSnapshot::itemBytes(const fs::path& path) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (error || !fs::exists(status)) return 0;
    if (!fs::is_directory(status)) {
        if (!fs::is_regular_file(status)) return 0;
        const auto size = fs::file_size(path, error);
        return error ? 0 : size;
    }
    std::uint64_t total = 0;
    fs::recursive_directory_iterator walk(path, fs::directory_options::skip_permission_denied, error);
    if (error) return 0;
    for (auto it = walk; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        const auto& entry = *it;
        if (isHidden(entry.path())) {
            if (entry.is_directory(error) && !entry.is_symlink(error)) it.disable_recursion_pending();
            continue;
        }
        std::error_code entryError;
        if (entry.is_symlink(entryError) || !entry.is_regular_file(entryError)) continue;
        const auto size = entry.file_size(entryError);
        if (!entryError) total += size;
    }
    return total;
}

VantorelStorageSnapshot VantorelStorageSnapshot::measure(const fs::path& dataDirectory, const fs::path& modelDirectory,
                                                         const fs::path& runtimeDirectory) {
    VantorelStorageSnapshot snapshot;
    struct statvfs volume {};
    if (::statvfs(dataDirectory.c_str(), &volume) == 0) {
        snapshot.volumeTotal = static_cast<std::uint64_t>(volume.f_blocks) * volume.f_frsize;
        snapshot.volumeFree = static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
    }
    snapshot.modelBytes = itemBytes(modelDirectory);
    snapshot.runtimeBytes = itemBytes(runtimeDirectory);
    auto vault = itemBytes(dataDirectory);
    for (const auto& [nested, bytes] :
         {std::pair{modelDirectory, snapshot.modelBytes}, std::pair{runtimeDirectory, snapshot.runtimeBytes}}) {
        if (isInside(nested, dataDirectory)) vault -= std::min(vault, bytes);
    }
    snapshot.vaultBytes = vault;
    return snapshot;
}

std::string VantorelStorageSnapshot::byteCount(std::uint64_t bytes) {
    return common::format_byte_count(bytes);
}

std::uint64_t VantorelStorageSnapshot::otherBytes() const noexcept {
    const auto used = volumeTotal > volumeFree ? volumeTotal - volumeFree : 0;
    const auto own = vantorelBytes();
    return used > own ? used - own : 0;
}

VantorelStorageSnapshot::BarSlices VantorelStorageSnapshot::barSlices() const noexcept {
    const auto s = static_cast<double>(vantorelBytes());
    const auto free = static_cast<double>(volumeFree);
    const auto d = std::max(static_cast<double>(volumeTotal), s + free);
    if (d == 0) return {};
    return {s / d, std::max(0.0, 1.0 - s / d - free / d), free / d};
}

std::string VantorelStorageSnapshot::diskShareText() const {
    if (volumeTotal == 0) return "Disk size is unavailable.";
    const double share = static_cast<double>(vantorelBytes()) / static_cast<double>(volumeTotal) * 100.0;
    std::string shareText = "less than 0.1%";
    if (share >= 0.1) {
        std::array<char, 32> text{};
        std::snprintf(text.data(), text.size(), "%.1f%%", share);
        shareText = text.data();
    }
    return "Vantorel is " + shareText + " of this " + byteCount(volumeTotal) + " disk.";
}

std::vector<StorageSegment> storageSegments(const VantorelStorageSnapshot& snapshot) {
    std::vector<StorageSegment> segments;
    for (auto segment : {StorageSegment{StorageSegmentKind::Memories, "Memories", snapshot.vaultBytes},
                         StorageSegment{StorageSegmentKind::Models, "Models", snapshot.modelBytes},
                         StorageSegment{StorageSegmentKind::Runtime, "Runtime", snapshot.runtimeBytes}}) {
        if (segment.bytes > 0) segments.push_back(std::move(segment));
    }
    return segments;
}

std::vector<std::uint64_t> storageLimitOptions(std::optional<std::uint64_t> currentLimit) {
    std::vector<std::uint64_t> options{10'000'000'000,  25'000'000'000,  50'000'000'000,   100'000'000'000,
                                       250'000'000'000, 500'000'000'000, 1'000'000'000'000};
    options.push_back(currentLimit.value_or(100'000'000'000));
    std::ranges::sort(options);
    const auto [first, last] = std::ranges::unique(options);
    options.erase(first, last);
    return options;
}

double segmentWidth(std::uint64_t segmentBytes, std::uint64_t totalBytes, std::size_t segmentCount,
                    double barWidth) noexcept {
    if (totalBytes == 0) return 0;
    const auto gaps = static_cast<double>(std::max<std::size_t>(segmentCount, 1) - 1);
    const auto space = std::max(0.0, barWidth - kStorageBarGap * gaps);
    return std::max(3.0, space * static_cast<double>(segmentBytes) / static_cast<double>(totalBytes));
}

std::string storageAccessibilityText(const std::vector<StorageSegment>& segments) {
    std::string out;
    for (const auto& segment : segments) {
        if (!out.empty()) out += ", ";
        out += segment.title + " " + common::format_byte_count(segment.bytes);
    }
    return out;
}

}  // namespace vantorel::settings
