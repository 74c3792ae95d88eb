// Replaces a file atomically and durably in one call, as an AtomicFileStream written at once:
// the bytes go to a new temporary file ".<name>.<uuid v7>.tmp" in the target's directory
// (created exclusively, never following a symbolic link, with exactly the given mode), which is
// flushed to stable storage and renamed over the target; then the directory is flushed so that
// the rename survives a crash. On any failure the temporary file is removed and the target is
// left as it was.
// Threading: safe to call from any thread; concurrent writers of one target each succeed
// and the last rename wins.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "vantorel/common/file_error.hpp"

namespace vantorel::common {

// A target without a parent directory (a bare file name) or without a file name is refused
// with std::errc::invalid_argument.
[[nodiscard]] std::expected<void, FileError> write_file_atomically(const std::filesystem::path& target,
                                                                   std::span<const std::uint8_t> bytes, mode_t mode);
[[nodiscard]] std::expected<void, FileError> write_file_atomically(const std::filesystem::path& target,
                                                                   std::string_view contents, mode_t mode);

// A file that must not exist yet, for a copy that lives only while it is used: created
// exclusively (an existing file or symbolic link at `path` fails with EEXIST and is left as
// it is) with exactly `mode`, written and flushed to stable storage. On a failure after it was
// created, the file is removed again.
[[nodiscard]] std::expected<void, FileError> write_new_file(const std::filesystem::path& path,
                                                            std::span<const std::uint8_t> bytes, mode_t mode);

}  // namespace vantorel::common
