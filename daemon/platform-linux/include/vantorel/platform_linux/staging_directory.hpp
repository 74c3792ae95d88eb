// The capture staging directory as the daemon reads it: the files the helper reports are
// taken only as bare names inside the directory, opened through the directory's descriptor
// without following a symbolic link, and must be regular files owned by the daemon's user.
// So a helper's word can never make the daemon read or remove any other file.
// Threading: blocking file-system work, safe from any thread (the descriptor is only read).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "vantorel/common/file_error.hpp"

namespace vantorel::platform_linux {

// A plaintext file the daemon wrote into the staging directory for a worker to read
// (decrypted audio for speech recognition). Removed when the object goes, on every path.
class PrivateStagedFile {
public:
    PrivateStagedFile(PrivateStagedFile&& other) noexcept;
    PrivateStagedFile& operator=(PrivateStagedFile&&) = delete;
    PrivateStagedFile(const PrivateStagedFile&) = delete;
    ~PrivateStagedFile();

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

private:
    friend class StagingDirectory;
    PrivateStagedFile(std::filesystem::path path, int dir_fd) noexcept : path_(std::move(path)), dir_fd_(dir_fd) {}

    std::filesystem::path path_;
    int dir_fd_ = -1;  // a descriptor of the staging directory of its own, owned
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

    // The whole file the helper reported at `staged_path`.
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, common::FileError> read_artifact(
        const std::filesystem::path& staged_path) const;
    // Removes the directory entry itself (a link, never its target).
    [[nodiscard]] std::expected<void, common::FileError> remove_artifact(
        const std::filesystem::path& staged_path) const;

    // Writes `bytes` into a new file `name` (a bare file name): created exclusively, never
    // through a symbolic link, mode 0600. A file of that name already there is an error.
    [[nodiscard]] std::expected<PrivateStagedFile, common::FileError> write_private_file(
        std::string_view name, std::span<const std::uint8_t> bytes) const;

private:
    StagingDirectory(std::filesystem::path path, int fd) noexcept : path_(std::move(path)), fd_(fd) {}

    std::filesystem::path path_;
    int fd_ = -1;  // O_DIRECTORY descriptor of path_, owned
};

}  // namespace vantorel::platform_linux
