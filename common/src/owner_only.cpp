#include "vantorel/common/owner_only.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "vantorel/common/log_text.hpp"
#include "vantorel/common/owned_fd.hpp"

namespace vantorel::common {
namespace {

constexpr mode_t kOthersBits = 077;
constexpr std::size_t kNamedInLogLine = 10;

std::string display(const std::filesystem::path& path) {
    return escaped_log_text(path.native(), InvalidUtf8::Escape).value_or(std::string("?"));
}

class Walk {
public:
    OwnerOnlyReport report;

    // Nothing inside a folder `depth` levels below `path` is looked at.
    void path(const std::filesystem::path& path, std::size_t depth) {
        depth_ = depth;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            if (errno != ENOENT) failed("inspect", path, errno);
            return;
        }
        if (S_ISDIR(status.st_mode)) {
            OwnedFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!folder.valid()) return failed("open", path, errno);
            directory(folder.get(), path, 0);
        } else if (S_ISREG(status.st_mode)) {
            restrict(AT_FDCWD, path.c_str(), path, status);
        }
    }

private:
    std::size_t depth_ = kOwnerOnlyDepth;

    void failed(std::string_view operation, const std::filesystem::path& path, int error) {
        report.failures.push_back(fmt::format("{} {}: {}", operation, display(path), std::strerror(error)));
    }

    // Through the descriptor of the folder itself, so a folder put in its place is not changed.
    void directory(int fd, const std::filesystem::path& path, std::size_t depth) {
        struct stat status {};
        if (::fstat(fd, &status) != 0) return failed("inspect", path, errno);
        if (status.st_uid != ::geteuid()) return;
        if ((status.st_mode & kOthersBits) != 0) {
            if (::fchmod(fd, status.st_mode & 07777 & ~kOthersBits) != 0) return failed("restrict", path, errno);
            report.changed.push_back({path, status.st_mode & 07777});
        }
        if (depth == depth_) return;
        const int listed = ::dup(fd);
        DIR* entries = listed < 0 ? nullptr : ::fdopendir(listed);
        if (entries == nullptr) {
            const int error = errno;
            if (listed >= 0) ::close(listed);
            return failed("list", path, error);
        }
        while (const dirent* entry = ::readdir(entries)) {
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            const std::filesystem::path child = path / name;
            struct stat child_status {};
            if (::fstatat(fd, entry->d_name, &child_status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) failed("inspect", child, errno);
                continue;
            }
            if (S_ISDIR(child_status.st_mode)) {
                OwnedFd sub(::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!sub.valid()) {
                    if (errno != ENOENT) failed("open", child, errno);
                    continue;
                }
                directory(sub.get(), child, depth + 1);
            } else if (S_ISREG(child_status.st_mode)) {
                restrict(fd, entry->d_name, child, child_status);
            }
        }
        ::closedir(entries);
    }

    // AT_SYMLINK_NOFOLLOW: a link put in place of the file since it was inspected is refused,
    // never followed.
    void restrict(int folder, const char* name, const std::filesystem::path& path, const struct stat& status) {
        if (status.st_uid != ::geteuid() || (status.st_mode & kOthersBits) == 0) return;
        if (::fchmodat(folder, name, status.st_mode & 07777 & ~kOthersBits, AT_SYMLINK_NOFOLLOW) != 0) {
            return failed("restrict", path, errno);
        }
        report.changed.push_back({path, status.st_mode & 07777});
    }
};

template <class T, class Show>
std::string first_few(const std::vector<T>& items, Show show) {
    std::string text;
    for (std::size_t i = 0; i < items.size() && i < kNamedInLogLine; ++i) {
        if (i > 0) text += ", ";
        text += show(items[i]);
    }
    if (items.size() > kNamedInLogLine) text += fmt::format(" and {} more", items.size() - kNamedInLogLine);
    return text;
}

}  // namespace

std::optional<std::string> OwnerOnlyReport::log_line() const {
    if (changed.empty() && failures.empty()) return std::nullopt;
    std::string line;
    if (!changed.empty()) {
        line = fmt::format("made owner-only what was open to others: {}", first_few(changed, [](const auto& change) {
                               return fmt::format("{} (was {:04o})", display(change.path), change.was);
                           }));
    }
    if (!failures.empty()) {
        if (!line.empty()) line += "; ";
        line += fmt::format("could not make owner-only: {}", first_few(failures, [](const auto& f) { return f; }));
    }
    return line;
}

OwnerOnlyReport make_owner_only(std::span<const std::filesystem::path> paths,
                                std::span<const std::filesystem::path> folders_alone) {
    Walk walk;
    for (const auto& path : paths) walk.path(path, kOwnerOnlyDepth);
    for (const auto& folder : folders_alone) walk.path(folder, 0);
    return std::move(walk.report);
}

}  // namespace vantorel::common
