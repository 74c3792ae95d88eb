#include "vantorel/common/private_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "file_error_detail.hpp"
#include "vantorel/common/owned_fd.hpp"

namespace vantorel::common {

namespace {

using detail::file_error;
using detail::refused_path_error;

constexpr mode_t private_mode = 0700;

// A trailing "/" would make lstat follow a symbolic link, so it is dropped.
std::expected<std::filesystem::path, FileError> directory_argument(const std::filesystem::path& path) {
    if (path.empty()) {
        return std::unexpected(refused_path_error(std::errc::invalid_argument, "directory path is empty", path));
    }
    if (!path.has_filename() && path.has_relative_path()) {
        return path.parent_path();
    }
    return path;
}

std::expected<void, FileError> verify_private(const std::filesystem::path& path, const struct stat& status) {
    if (S_ISLNK(status.st_mode)) {
        return std::unexpected(refused_path_error(std::errc::too_many_symbolic_link_levels,
                                                  "expected a directory but found a symbolic link", path));
    }
    if (!S_ISDIR(status.st_mode)) {
        return std::unexpected(refused_path_error(std::errc::not_a_directory, "not a directory", path));
    }
    if (status.st_uid != ::geteuid()) {
        return std::unexpected(
            refused_path_error(std::errc::operation_not_permitted, "directory is owned by another user", path));
    }
    return {};
}

// Changes the mode through a descriptor of the very directory that was checked, so a swap
// of the path in between cannot redirect the change.
std::expected<void, FileError> restrict_to_owner(const std::filesystem::path& path, const struct stat& checked) {
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        return std::unexpected(file_error(errno, "could not open directory", path));
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) {
        return std::unexpected(file_error(errno, "could not inspect directory", path));
    }
    if (opened.st_dev != checked.st_dev || opened.st_ino != checked.st_ino) {
        return std::unexpected(
            refused_path_error(std::errc::resource_unavailable_try_again, "directory changed while checked", path));
    }
    if (::fchmod(fd.get(), private_mode) != 0) {
        return std::unexpected(file_error(errno, "could not restrict the permissions of", path));
    }
    return {};
}

std::expected<void, FileError> check_existing(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::unexpected(file_error(errno, "could not inspect directory", path));
    }
    if (auto verified = verify_private(path, status); !verified) {
        return verified;
    }
    if ((status.st_mode & 077) != 0) {
        return restrict_to_owner(path, status);
    }
    return {};
}

bool is_missing(const std::filesystem::path& path) noexcept {
    struct stat status {};
    return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

std::expected<void, FileError> create_missing(const std::filesystem::path& path, mode_t mode) {
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path at = path; !at.empty() && is_missing(at); at = at.parent_path()) {
        missing.push_back(at);
        if (!at.has_relative_path()) {
            break;
        }
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Another process may create the same directory at the same time; the check that
        // follows decides whether what exists is acceptable.
        if (::mkdir(it->c_str(), mode) != 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(file_error(errno, "could not create directory", *it));
        }
        // The file-creation mask may have cleared bits of the mode asked for. The mode is set
        // through a descriptor of the directory, never through a link put in its place.
        OwnedFd made(::open(it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!made.valid() || ::fchmod(made.get(), mode) != 0) {
            return std::unexpected(file_error(errno, "could not set the permissions of", *it));
        }
    }
    return {};
}

}  // namespace

std::expected<void, FileError> ensure_private_directory(const std::filesystem::path& path) {
    const auto directory = directory_argument(path);
    if (!directory) {
        return std::unexpected(directory.error());
    }
    if (auto created = create_missing(*directory, private_mode); !created) {
        return created;
    }
    return check_existing(*directory);
}

std::expected<void, FileError> create_private_directories(const std::filesystem::path& path) {
    return create_directories_with_mode(path, private_mode);
}

std::expected<void, FileError> create_directories_with_mode(const std::filesystem::path& path, mode_t mode) {
    const auto directory = directory_argument(path);
    if (!directory) {
        return std::unexpected(directory.error());
    }
    return create_missing(*directory, mode);
}

std::expected<void, FileError> check_private_directory(const std::filesystem::path& path) {
    const auto directory = directory_argument(path);
    if (!directory) {
        return std::unexpected(directory.error());
    }
    return check_existing(*directory);
}

std::expected<void, FileError> check_runtime_directory(const std::filesystem::path& path) {
    if (path.empty() || !path.is_absolute()) {
        return std::unexpected(refused_path_error(std::errc::no_such_file_or_directory,
                                                  "no private runtime directory (XDG_RUNTIME_DIR)", path));
    }
    const auto directory = directory_argument(path);
    if (!directory) {
        return std::unexpected(directory.error());
    }
    struct stat status {};
    if (::lstat(directory->c_str(), &status) != 0) {
        return std::unexpected(file_error(errno, "could not inspect runtime directory", *directory));
    }
    if (auto verified = verify_private(*directory, status); !verified) {
        return verified;
    }
    if ((status.st_mode & 077) != 0) {
        return std::unexpected(refused_path_error(std::errc::operation_not_permitted,
                                                  "runtime directory is not private to this user", *directory));
    }
    return {};
}

}  // namespace vantorel::common
