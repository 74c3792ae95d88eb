#include "vantorel/common/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "file_descriptor.hpp"
#include "file_error_detail.hpp"
#include "vantorel/common/uuid.hpp"

namespace vantorel::common {

namespace {

using detail::file_error;
using detail::FileDescriptor;

int write_all(int fd, std::span<const std::uint8_t> bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

int sync_descriptor(int fd) noexcept {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int sync_directory(const std::filesystem::path& directory) noexcept {
    FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        return errno;
    }
    if (const int error = sync_descriptor(fd.get()); error != 0) {
        return error;
    }
    return fd.close();
}

// Everything after the exclusive create up to the directory flush; the caller removes the
// temporary file when this fails.
std::expected<void, FileError> fill_and_publish(FileDescriptor fd, const std::filesystem::path& temporary,
                                                const std::filesystem::path& target,
                                                std::span<const std::uint8_t> bytes, mode_t mode) {
    // The umask may have cleared bits the caller asked for.
    if (::fchmod(fd.get(), mode) != 0) {
        return std::unexpected(file_error(errno, "could not set the permissions of", temporary));
    }
    if (const int error = write_all(fd.get(), bytes); error != 0) {
        return std::unexpected(file_error(error, "could not write", temporary));
    }
    if (const int error = sync_descriptor(fd.get()); error != 0) {
        return std::unexpected(file_error(error, "could not flush", temporary));
    }
    if (const int error = fd.close(); error != 0) {
        return std::unexpected(file_error(error, "could not close", temporary));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return std::unexpected(file_error(errno, "could not rename the temporary file onto", target));
    }
    if (const int error = sync_directory(target.parent_path()); error != 0) {
        return std::unexpected(file_error(error, "could not flush the directory", target.parent_path()));
    }
    return {};
}

}  // namespace

std::expected<void, FileError> write_file_atomically(const std::filesystem::path& target,
                                                     std::span<const std::uint8_t> bytes, mode_t mode) {
    if (!target.has_parent_path()) {
        return std::unexpected(
            detail::refused_path_error(std::errc::invalid_argument, "path has no parent directory", target));
    }
    if (!target.has_filename()) {
        return std::unexpected(
            detail::refused_path_error(std::errc::invalid_argument, "path has no file name", target));
    }
    const mode_t permissions = mode & 07777;
    const std::filesystem::path temporary =
        target.parent_path() / ("." + target.filename().native() + "." + new_uuid_v7() + ".tmp");
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions));
    if (!fd.valid()) {
        return std::unexpected(file_error(errno, "could not create temporary file", temporary));
    }
    auto published = fill_and_publish(std::move(fd), temporary, target, bytes, permissions);
    if (!published) {
        // After a successful rename this finds nothing, which is fine.
        ::unlink(temporary.c_str());
    }
    return published;
}

std::expected<void, FileError> write_file_atomically(const std::filesystem::path& target, std::string_view contents,
                                                     mode_t mode) {
    return write_file_atomically(
        target, std::span(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()), mode);
}

}  // namespace vantorel::common
