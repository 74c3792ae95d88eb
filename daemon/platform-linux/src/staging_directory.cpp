#include "vantorel/platform_linux/staging_directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <fmt/format.h>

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

// The descriptor closes on every path out of read_artifact.
struct ClosingFd {
    int fd;
    ~ClosingFd() {
        if (fd >= 0) ::close(fd);
    }
};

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
    const std::filesystem::path& staged_path) const {
    const auto name = staged_file_name(staged_path, path_);
    if (!name) return std::unexpected(refusal(staged_path, "not a file name inside the staging directory"));
    // O_NONBLOCK: a FIFO planted under the name must not hang the open; it is refused below.
    const ClosingFd file{::openat(fd_, name->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ELOOP) return std::unexpected(refusal(staged_path, "it is a symbolic link"));
        return std::unexpected(system_failure("open", staged_path, errno));
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) return std::unexpected(system_failure("inspect", staged_path, errno));
    if (!S_ISREG(status.st_mode)) return std::unexpected(refusal(staged_path, "not a regular file"));
    if (status.st_uid != ::geteuid()) return std::unexpected(refusal(staged_path, "not owned by this user"));

    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    std::array<std::uint8_t, 64 * 1024> buffer{};
    for (;;) {
        const ssize_t count = ::read(file.fd, buffer.data(), buffer.size());
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_failure("read", staged_path, errno));
        }
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + count);
    }
    return bytes;
}

std::expected<void, FileError> StagingDirectory::remove_artifact(const std::filesystem::path& staged_path) const {
    const auto name = staged_file_name(staged_path, path_);
    if (!name) return std::unexpected(refusal(staged_path, "not a file name inside the staging directory"));
    if (::unlinkat(fd_, name->c_str(), 0) != 0) return std::unexpected(system_failure("remove", staged_path, errno));
    return {};
}

}  // namespace vantorel::platform_linux
