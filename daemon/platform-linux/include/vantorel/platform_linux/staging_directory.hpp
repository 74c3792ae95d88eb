// The capture staging directory as the daemon reads it: the files the helper reports are
// taken only as bare names inside the directory, opened through the directory's descriptor
// without following a symbolic link, and must be regular files owned by the daemon's user.
// So a helper's word can never make the daemon read or remove any other file.
// Threading: blocking file-system work, safe from any thread (the descriptor is only read).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vantorel/common/file_error.hpp"

namespace vantorel::platform_linux {

// What the helper said of a file's size, and the most its kind may hold.
struct StagedSize {
    std::uint64_t reported = 0;
    std::uint64_t limit = 0;
};

class StagingDirectory {
public:
    // Opens an existing directory, which must be a real directory (not a link) owned by the
    // effective user.
    [[nodiscard]] static std::expected<StagingDirectory, common::FileError> open(const std::filesystem::path& dir);

    StagingDirectory(StagingDirectory&& other) noexcept;
    StagingDirectory& operator=(StagingDirectory&& other) noexcept;
    StagingDirectory(const StagingDirectory&) = delete;
    StagingDirectory& operator=(const StagingDirectory&) = delete;
    ~StagingDirectory();

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

    // The whole file the helper reported at `staged_path`. With `size`, a file whose size is
    // not the reported one or is over the limit is refused before a byte is read, and no more
    // than the reported size is ever read. Refusals carry std::errc::invalid_argument.
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, common::FileError> read_artifact(
        const std::filesystem::path& staged_path, std::optional<StagedSize> size = std::nullopt) const;
    // Removes the directory entry itself (a link, never its target).
    [[nodiscard]] std::expected<void, common::FileError> remove_artifact(
        const std::filesystem::path& staged_path) const;
    // Removes every entry but real directories (files, links of any kind, pipes) whose name is
    // not in `kept`; returns how many went. What cannot be listed or removed is skipped.
    std::uint64_t remove_all_except(const std::set<std::string>& kept) const;

private:
    StagingDirectory(std::filesystem::path path, int fd) noexcept : path_(std::move(path)), fd_(fd) {}

    std::filesystem::path path_;
    int fd_ = -1;  // O_DIRECTORY descriptor of path_, owned
};

}  // namespace vantorel::platform_linux
