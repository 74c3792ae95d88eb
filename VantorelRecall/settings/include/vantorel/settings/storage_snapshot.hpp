// What the storage section shows: the bytes under the data, model and runtime folders, the size
// and free space of the data folder's volume, the figures derived from them, and the widths of
// the composition bar's segments.
// Threading: plain values; measure() walks the file system and blocks its caller, so the model
// runs it on a worker thread.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::settings {

// What a segment of the storage bar counts; QML reads them as `StorageSegmentKind.Memories` and
// so on.
namespace StorageSegmentKinds {
Q_NAMESPACE
QML_NAMED_ELEMENT(StorageSegmentKind)
enum class StorageSegmentKind { Memories, Models, Runtime };
Q_ENUM_NS(StorageSegmentKind)
}  // namespace StorageSegmentKinds
using StorageSegmentKinds::StorageSegmentKind;

struct VantorelStorageSnapshot {
    std::uint64_t vaultBytes = 0;
    std::uint64_t modelBytes = 0;
    std::uint64_t runtimeBytes = 0;
    std::uint64_t volumeTotal = 0;
    std::uint64_t volumeFree = 0;

    struct BarSlices {
        double vantorel = 0;
        double other = 0;
        double free = 1;
        bool operator==(const BarSlices&) const = default;
    };

    // The vault figure leaves out a model or runtime folder nested in the data folder, so no byte
    // is counted twice.
    [[nodiscard]] static VantorelStorageSnapshot measure(const std::filesystem::path& dataDirectory,
                                                         const std::filesystem::path& modelDirectory,
                                                         const std::filesystem::path& runtimeDirectory);
    // 0 for nothing there; a file's length; for a folder the regular files below it, hidden files
    // and folders skipped, symbolic links not followed, unreadable entries counting 0.
    [[nodiscard]] static std::uint64_t itemBytes(const std::filesystem::path& path);
    [[nodiscard]] static std::string byteCount(std::uint64_t bytes);

    [[nodiscard]] std::uint64_t vantorelBytes() const noexcept { return vaultBytes + modelBytes + runtimeBytes; }
    [[nodiscard]] std::uint64_t otherBytes() const noexcept;
    [[nodiscard]] BarSlices barSlices() const noexcept;
    [[nodiscard]] std::string diskShareText() const;

    bool operator==(const VantorelStorageSnapshot&) const = default;
};

struct StorageSegment {
    StorageSegmentKind kind = StorageSegmentKind::Memories;
    std::string title;
    std::uint64_t bytes = 0;
};

// Memories, Models and Runtime, each left out when it holds nothing.
[[nodiscard]] std::vector<StorageSegment> storageSegments(const VantorelStorageSnapshot& snapshot);
// The space between two segments of the storage bar.
inline constexpr double kStorageBarGap = 1.5;
// A segment's share of the bar's width less the gaps between segments, never below 3; 0 when the
// bar is empty.
[[nodiscard]] double segmentWidth(std::uint64_t segmentBytes, std::uint64_t totalBytes, std::size_t segmentCount,
                                  double barWidth) noexcept;
// The memory-limit menu: 10, 25, 50, 100, 250, 500 GB and 1 TB plus the current limit (100 GB
// before settings arrive), ascending without duplicates, so the current limit is always offered.
[[nodiscard]] std::vector<std::uint64_t> storageLimitOptions(std::optional<std::uint64_t> currentLimit);
// "Memories 84.1 MB, Models 3.06 GB".
[[nodiscard]] std::string storageAccessibilityText(const std::vector<StorageSegment>& segments);

}  // namespace vantorel::settings
