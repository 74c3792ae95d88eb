// The slot export files: each exported slot becomes one pretty-printed JSON file with a random
// name in "Vantorel-Summary-Exports", a 0700 folder of the user's private runtime directory
// ($XDG_RUNTIME_DIR, which must be owned by the user and closed to others; the shared /tmp is
// never used). Files live at most a day: every write first removes older ones, and the whole
// folder is removed at launch (then made afresh), at quit and before the session locks or
// sleeps. No operation follows a symbolic link: a link where the folder should be is refused
// (and on removal only the link goes), links inside it are removed as links.
// Threading: safe from any thread; operations of one store never overlap (each holds the
// store's lock to its end) and block on the file system, so the GUI thread awaits them through
// a shell::LoadScope.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "vantorel/common/file_error.hpp"
#include "vantorel/common/mutex.hpp"
#include "vantorel/summaries/summary_records.hpp"

namespace vantorel::summaries {

class SummaryExportFileStore {
public:
    using FileError = common::FileError;
    using Clock = std::chrono::system_clock;

    static constexpr std::string_view folderName = "Vantorel-Summary-Exports";
    static constexpr std::chrono::seconds maximumAge{86400};

    // Over the user's runtime folder; without one (an empty path) every operation fails. The
    // application's composition root holds the one over its launch's runtime folder.
    explicit SummaryExportFileStore(std::filesystem::path runtimeRoot);

    [[nodiscard]] std::filesystem::path directory() const;

    [[nodiscard]] std::expected<void, FileError> prepareForLaunch();
    [[nodiscard]] std::expected<std::filesystem::path, FileError> write(const SlotSummaryExport& exported);
    [[nodiscard]] std::expected<void, FileError> cleanupExpired(Clock::time_point now);
    [[nodiscard]] std::expected<void, FileError> cleanupAll();

    // The export file's bytes: keys sorted at every level, two-space indent, " : " between a
    // key and its value, "/" left unescaped.
    [[nodiscard]] static std::string encode(const SlotSummaryExport& exported);

private:
    std::expected<void, FileError> ensureDirectory() REQUIRES(lock_);
    std::expected<void, FileError> removeAllLocked() REQUIRES(lock_);
    std::expected<void, FileError> removeExpiredLocked(Clock::time_point now) REQUIRES(lock_);

    const std::filesystem::path root_;
    common::Mutex lock_;  // held through each operation on the folder
};

}  // namespace vantorel::summaries
