// Closing what the programs own to everyone but their user. A folder or file left open to others
// by an earlier run, another tool or a loose file-creation mask loses its group and other
// permission bits (a folder 0777 becomes 0700, a file 0666 becomes 0600); the owner's bits stay.
// Symbolic links are never followed and nothing another user owns is changed.
// Threading: blocking file-system work on the caller's thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantorel::common {

struct OwnerOnlyChange {
    std::filesystem::path path;
    mode_t was = 0;  // the permission bits before the change
};

struct OwnerOnlyReport {
    std::vector<OwnerOnlyChange> changed;
    // "<operation> <path>: <reason>" for what could not be looked at or changed.
    std::vector<std::string> failures;

    // One line naming what was changed and what could not be (the first few of each, then how
    // many more); nothing when there was neither.
    [[nodiscard]] std::optional<std::string> log_line() const;
};

// Each path, and for a folder everything beneath it, made owner-only where it is looser. A path
// that does not exist, or is a symbolic link, is passed over; folders deeper than
// kOwnerOnlyDepth below a path are not entered. Each of `folders_alone` is made owner-only
// itself, and what it holds is left as it is: a folder that holds what is ours beside what may
// not be.
[[nodiscard]] OwnerOnlyReport make_owner_only(std::span<const std::filesystem::path> paths,
                                              std::span<const std::filesystem::path> folders_alone = {});

inline constexpr std::size_t kOwnerOnlyDepth = 32;

}  // namespace vantorel::common
