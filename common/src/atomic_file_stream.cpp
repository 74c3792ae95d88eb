#include "vantorel/common/atomic_file_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "file_error_detail.hpp"
#include "vantorel/common/atomic_file.hpp"
#include "vantorel/common/owned_fd.hpp"
#include "vantorel/common/uuid.hpp"
#include "vantorel/common/write_all.hpp"

namespace vantorel::common {

namespace {

using detail::file_error;

int sync_descriptor(int fd) noexcept {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int sync_directory(const std::filesystem::path& directory) noexcept {
    OwnedFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        return errno;
    }
    if (const int error = sync_descriptor(fd.get()); error != 0) {
        return error;
    }
    return fd.close();
}

std::expected<void, FileError> check_target(const std::filesystem::path& target) {
    if (!target.has_parent_path()) {
        return std::unexpected(
            detail::refused_path_error(std::errc::invalid_argument, "path has no parent directory", target));
    }
    if (!target.has_filename()) {
        return std::unexpected(
            detail::refused_path_error(std::errc::invalid_argument, "path has no file name", target));
    }
    return {};
}

}  // namespace

std::expected<AtomicFileStream, FileError> AtomicFileStream::create(const std::filesystem::path& target, mode_t mode) {
    if (auto checked = check_target(target); !checked) {
        return std::unexpected(checked.error());
    }
    return create(target, target.parent_path() / ("." + target.filename().native() + "." + new_uuid_v7() + ".tmp"),
                  mode);
}

std::expected<AtomicFileStream, FileError> AtomicFileStream::create(const std::filesystem::path& target,
                                                                    const std::filesystem::path& temporary,
                                                                    mode_t mode) {
    if (auto checked = check_target(target); !checked) {
        return std::unexpected(checked.error());
    }
    const mode_t permissions = mode & 07777;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
    if (fd < 0) {
        return std::unexpected(file_error(errno, "could not create temporary file", temporary));
    }
    AtomicFileStream stream(target, temporary, fd);
    // The umask may have cleared bits the caller asked for.
    if (::fchmod(fd, permissions) != 0) {
        return std::unexpected(file_error(errno, "could not set the permissions of", temporary));
    }
    return stream;
}

AtomicFileStream::AtomicFileStream(std::filesystem::path target, std::filesystem::path temporary, int fd) noexcept
    : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}

AtomicFileStream::AtomicFileStream(AtomicFileStream&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      owns_temporary_(std::exchange(other.owns_temporary_, false)) {}

AtomicFileStream::~AtomicFileStream() {
    discard();
}

void AtomicFileStream::discard() noexcept {
    if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
    }
    if (std::exchange(owns_temporary_, false)) {
        ::unlink(temporary_.c_str());
    }
}

std::expected<void, FileError> AtomicFileStream::write(std::span<const std::uint8_t> bytes) {
    if (const int error = write_all(fd_, bytes); error != 0) {
        return std::unexpected(file_error(error, "could not write", temporary_));
    }
    return {};
}

std::expected<void, FileError> AtomicFileStream::commit() {
    if (fd_ < 0) {
        return std::unexpected(
            detail::refused_path_error(std::errc::bad_file_descriptor, "the file was committed already", target_));
    }
    auto published = [&]() -> std::expected<void, FileError> {
        if (const int error = sync_descriptor(fd_); error != 0) {
            return std::unexpected(file_error(error, "could not flush", temporary_));
        }
        if (const int error = OwnedFd(std::exchange(fd_, -1)).close(); error != 0) {
            return std::unexpected(file_error(error, "could not close", temporary_));
        }
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            return std::unexpected(file_error(errno, "could not rename the temporary file onto", target_));
        }
        owns_temporary_ = false;
        if (const int error = sync_directory(target_.parent_path()); error != 0) {
            return std::unexpected(file_error(error, "could not flush the directory", target_.parent_path()));
        }
        return {};
    }();
    discard();
    return published;
}

std::expected<void, FileError> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                              mode_t mode) {
    const mode_t permissions = mode & 07777;
    OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions));
    if (!fd.valid()) {
        return std::unexpected(file_error(errno, "could not create", path));
    }
    auto written = [&]() -> std::expected<void, FileError> {
        // The umask may have cleared bits the caller asked for.
        if (::fchmod(fd.get(), permissions) != 0) {
            return std::unexpected(file_error(errno, "could not set the permissions of", path));
        }
        if (const int error = write_all(fd.get(), bytes); error != 0) {
            return std::unexpected(file_error(error, "could not write", path));
        }
        if (const int error = sync_descriptor(fd.get()); error != 0) {
            return std::unexpected(file_error(error, "could not flush", path));
        }
        if (const int error = fd.close(); error != 0) {
            return std::unexpected(file_error(error, "could not close", path));
        }
        return {};
    }();
    if (!written) {
        ::unlink(path.c_str());
    }
    return written;
}

}  // namespace vantorel::common
