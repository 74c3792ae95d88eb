// Directories that hold user data: owner-only (0700), owned by the effective user, and
// never reached through a symbolic link at the last component. A directory made here is 0700
// whatever the file-creation mask: it is created with that mode, then set to it. Folders made in
// places others read get the mode asked for the same way.
// Threading: safe to call from any thread.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>

#include "vantorel/common/file_error.hpp"

namespace vantorel::common {

// Creates the directory with mode 0700 when it is missing (missing parents too, also 0700),
// then checks it as check_private_directory does.
[[nodiscard]] std::expected<void, FileError> ensure_private_directory(const std::filesystem::path& path);

// Creates what is missing of the path, each new directory 0700; directories that exist are left
// as they are (for a folder the user may have chosen, whose mode is theirs).
[[nodiscard]] std::expected<void, FileError> create_private_directories(const std::filesystem::path& path);

// Creates what is missing of the path, each new directory with exactly `mode` whatever the
// file-creation mask (for folders in places others read, such as a launcher's folders, 0755);
// directories that exist are left as they are.
[[nodiscard]] std::expected<void, FileError> create_directories_with_mode(const std::filesystem::path& path,
                                                                          mode_t mode);

// Checks an existing directory without creating anything: it must be a directory (not a
// symbolic link) owned by the effective user. Group or other permission bits are removed
// (mode 0700). A missing directory fails with std::errc::no_such_file_or_directory.
[[nodiscard]] std::expected<void, FileError> check_private_directory(const std::filesystem::path& path);

// Checks the session's runtime directory ($XDG_RUNTIME_DIR), under which the application keeps
// the files it hands to other programs: an absolute path to a directory (not a symbolic link)
// owned by the effective user and closed to everyone else. The directory is the session's, so
// one that is open to others is refused as it is, never changed. An empty or relative path fails
// with std::errc::no_such_file_or_directory.
[[nodiscard]] std::expected<void, FileError> check_runtime_directory(const std::filesystem::path& path);

}  // namespace vantorel::common
