#include "vantorel/platform_linux/staging_directory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "vantorel/common/owned_fd.hpp"
#include "vantorel/platform_linux/capture_event.hpp"

namespace vantorel::platform_linux {
namespace {

using common::FileError;

FileError system_failure(std::string_view what, const std::filesystem::path& path, int code) {
    return FileError{.code = {code, std::generic_category()},
                     .message = fmt::format("could not {} {}: {}", what, path.string(), std::strerror(code))};
}

FileError refusal(const std::filesystem::path& path, std::string_view why) {
    return FileError{.code = std::make_error_code(std::errc::invalid_argument),
                     .message = fmt::format("refused staged file {}: {}", path.string(), why)};
}

}  // namespace

std::expected<StagingDirectory, FileError> StagingDirectory::open(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(system_failure("open staging directory", dir, errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int code = errno;
        ::close(fd);
        return std::unexpected(system_failure("inspect staging directory", dir, code));
    }
    if (status.st_uid != ::geteuid()) {
        ::close(fd);
        return std::unexpected(
            FileError{.code = std::make_error_code(std::errc::permission_denied),
                      .message = fmt::format("staging directory {} is not owned by this user", dir.string())});
    }
    return StagingDirectory(dir, fd);
}

StagingDirectory::StagingDirectory(StagingDirectory&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

StagingDirectory& StagingDirectory::operator=(StagingDirectory&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

StagingDirectory::~StagingDirectory() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<std::vector<std::uint8_t>, FileError> StagingDirectory::read_artifact(
    const std::filesystem::path& staged_path, std::optional<StagedSize> size) const {
    const auto name = staged_file_name(staged_path, path_);
    if (!name) return std::unexpected(refusal(staged_path, "not a file name inside the staging directory"));
    // O_NONBLOCK: a FIFO planted under the name must not hang the open; it is refused below.
    const common::OwnedFd file{::openat(fd_, name->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.get() < 0) {
        if (errno == ELOOP) return std::unexpected(refusal(staged_path, "it is a symbolic link"));
        return std::unexpected(system_failure("open", staged_path, errno));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return std::unexpected(system_failure("inspect", staged_path, errno));
    if (!S_ISREG(status.st_mode)) return std::unexpected(refusal(staged_path, "not a regular file"));
    if (status.st_uid != ::geteuid()) return std::unexpected(refusal(staged_path, "not owned by this user"));
    const auto on_disk = static_cast<std::uint64_t>(status.st_size);
    if (size && on_disk != size->reported) {
        return std::unexpected(
            refusal(staged_path, fmt::format("it holds {} bytes, not the {} reported", on_disk, size->reported)));
    }
    if (size && on_disk > size->limit) {
        return std::unexpected(
            refusal(staged_path, fmt::format("{} bytes is over the {} allowed", on_disk, size->limit)));
    }
    // A file that grows after the check is cut at the reported size, and then refused as too long.
    const std::uint64_t most = size ? size->reported : std::numeric_limits<std::uint64_t>::max();

    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(on_disk));
    std::array<std::uint8_t, 64 * 1024> buffer{};
    for (;;) {
        if (bytes.size() > most) return std::unexpected(refusal(staged_path, "it grew while it was read"));
        const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_failure("read", staged_path, errno));
        }
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + count);
    }
    return bytes;
}

std::uint64_t StagingDirectory::remove_all_except(const std::set<std::string>& kept) const {
    const int listing_fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) return 0;
    DIR* listing = ::fdopendir(listing_fd);
    if (listing == nullptr) {
        ::close(listing_fd);
        return 0;
    }
    std::vector<std::string> doomed;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || kept.contains(name)) continue;
        struct stat status {};
        if (::fstatat(fd_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(status.st_mode)) continue;
        doomed.push_back(name);
    }
    ::closedir(listing);
    std::uint64_t removed = 0;
    for (const std::string& name : doomed) {
        if (::unlinkat(fd_, name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

std::expected<void, FileError> StagingDirectory::remove_artifact(const std::filesystem::path& staged_path) const {
    const auto name = staged_file_name(staged_path, path_);
    if (!name) return std::unexpected(refusal(staged_path, "not a file name inside the staging directory"));
    if (::unlinkat(fd_, name->c_str(), 0) != 0) return std::unexpected(system_failure("remove", staged_path, errno));
    return {};
}

}  // namespace vantorel::platform_linux
