#include "vantorel/summaries/summary_export_file_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fmt/format.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "vantorel/common/atomic_file.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/common/json_writer.hpp"
#include "vantorel/common/owned_fd.hpp"
#include "vantorel/common/private_dir.hpp"
#include "vantorel/recall_client/record_json.hpp"

namespace vantorel::summaries {
namespace {

using common::FileError;

// The exported files keep the form they have always had: "/" unescaped, whole doubles with ".0".
constexpr common::JsonStyle kExportStyle{.double_form = common::DoubleForm::Fractional};

FileError systemError(int error, std::string_view what, const std::filesystem::path& path) {
    return FileError{std::error_code(error, std::generic_category()),
                     fmt::format("{} {}: {}", what, path.string(), std::generic_category().message(error))};
}

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct DirectoryEntry {
    std::string name;
    struct stat status {};
};

// The entries of an open directory in listing order, each inspected without following links.
// An entry that vanished while listing is left out.
std::expected<std::vector<DirectoryEntry>, FileError> listEntries(int directoryFd, const std::filesystem::path& path) {
    const int listingFd = ::dup(directoryFd);
    if (listingFd < 0) {
        return std::unexpected(systemError(errno, "could not list", path));
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listingFd), ::closedir);
    if (!listing) {
        const int error = errno;
        ::close(listingFd);
        return std::unexpected(systemError(error, "could not list", path));
    }
    std::vector<DirectoryEntry> entries;
    for (errno = 0; const dirent* entry = ::readdir(listing.get()); errno = 0) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        DirectoryEntry found{std::string(name), {}};
        if (::fstatat(directoryFd, found.name.c_str(), &found.status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                continue;
            }
            return std::unexpected(systemError(errno, "could not inspect", path / found.name));
        }
        entries.push_back(std::move(found));
    }
    if (errno != 0) {
        return std::unexpected(systemError(errno, "could not list", path));
    }
    return entries;
}

// Removes one entry of an open directory; a directory goes with everything in it, reached only
// through descriptors opened without following links, so nothing outside it is touched.
std::expected<void, FileError> removeEntry(int parentFd, const DirectoryEntry& entry,
                                           const std::filesystem::path& path) {
    if (S_ISDIR(entry.status.st_mode)) {
        const common::OwnedFd directory(::openat(parentFd, entry.name.c_str(), kDirectoryFlags));
        if (!directory.valid()) {
            return std::unexpected(systemError(errno, "could not open", path));
        }
        auto children = listEntries(directory.get(), path);
        if (!children) {
            return std::unexpected(children.error());
        }
        for (const auto& child : *children) {
            if (auto removed = removeEntry(directory.get(), child, path / child.name); !removed) {
                return removed;
            }
        }
    }
    if (::unlinkat(parentFd, entry.name.c_str(), S_ISDIR(entry.status.st_mode) ? AT_REMOVEDIR : 0) != 0 &&
        errno != ENOENT) {
        return std::unexpected(systemError(errno, "could not remove", path));
    }
    return {};
}

// A random (version 4) UUID in its standard upper-case form.
std::string randomUuid() {
    std::array<unsigned char, 16> bytes{};
    ::randombytes_buf(bytes.data(), bytes.size());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += fmt::format("{:02X}", bytes[i]);
    }
    return text;
}

}  // namespace

SummaryExportFileStore::SummaryExportFileStore(std::filesystem::path runtimeRoot) : root_(std::move(runtimeRoot)) {}

std::filesystem::path SummaryExportFileStore::directory() const {
    return root_ / folderName;
}

std::string SummaryExportFileStore::encode(const SlotSummaryExport& exported) {
    const nlohmann::json sorted = nlohmann::json::parse(recall_client::encodeRecordAsSaved(exported).dump());
    return common::to_pretty_json(sorted, kExportStyle);
}

std::expected<void, FileError> SummaryExportFileStore::ensureDirectory() {
    if (auto root = common::check_runtime_directory(root_); !root) {
        return root;
    }
    return common::ensure_private_directory(directory());
}

std::expected<void, FileError> SummaryExportFileStore::removeAllLocked() {
    const common::OwnedFd parent(::open(root_.c_str(), kDirectoryFlags & ~O_NOFOLLOW));
    if (!parent.valid()) {
        return errno == ENOENT ? std::expected<void, FileError>{}
                               : std::unexpected(systemError(errno, "could not open", root_));
    }
    DirectoryEntry folder{std::string(folderName), {}};
    if (::fstatat(parent.get(), folder.name.c_str(), &folder.status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? std::expected<void, FileError>{}
                               : std::unexpected(systemError(errno, "could not inspect", directory()));
    }
    return removeEntry(parent.get(), folder, directory());
}

std::expected<void, FileError> SummaryExportFileStore::removeExpiredLocked(Clock::time_point now) {
    const common::OwnedFd folder(::open(directory().c_str(), kDirectoryFlags));
    if (!folder.valid()) {
        if (errno == ENOENT) {
            return {};
        }
        return std::unexpected(systemError(errno, "could not open", directory()));
    }
    auto entries = listEntries(folder.get(), directory());
    if (!entries) {
        return std::unexpected(entries.error());
    }
    for (const auto& entry : *entries) {
        if (entry.name.starts_with('.')) {
            continue;
        }
        const auto modified = Clock::time_point(
            std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(entry.status.st_mtim.tv_sec) +
                                                        std::chrono::nanoseconds(entry.status.st_mtim.tv_nsec)));
        if (now - modified > maximumAge) {
            if (auto removed = removeEntry(folder.get(), entry, directory() / entry.name); !removed) {
                return removed;
            }
        }
    }
    return {};
}

std::expected<void, FileError> SummaryExportFileStore::prepareForLaunch() {
    const common::LockGuard held(lock_);
    if (auto removed = removeAllLocked(); !removed) {
        return removed;
    }
    return ensureDirectory();
}

std::expected<std::filesystem::path, FileError> SummaryExportFileStore::write(const SlotSummaryExport& exported) {
    const common::LockGuard held(lock_);
    if (auto ensured = ensureDirectory(); !ensured) {
        return std::unexpected(ensured.error());
    }
    if (auto swept = removeExpiredLocked(common::wall_now()); !swept) {
        return std::unexpected(swept.error());
    }
    const auto file = directory() / (randomUuid() + ".json");
    if (auto written = common::write_file_atomically(file, encode(exported), 0600); !written) {
        return std::unexpected(written.error());
    }
    return file;
}

std::expected<void, FileError> SummaryExportFileStore::cleanupExpired(Clock::time_point now) {
    const common::LockGuard held(lock_);
    return removeExpiredLocked(now);
}

std::expected<void, FileError> SummaryExportFileStore::cleanupAll() {
    const common::LockGuard held(lock_);
    return removeAllLocked();
}

}  // namespace vantorel::summaries
