#include "vantorel/recall/recall_text_files.hpp"

#include <span>
#include <system_error>

#include "vantorel/common/atomic_file.hpp"
#include "vantorel/common/private_dir.hpp"
#include "vantorel/common/uuid.hpp"

namespace vantorel::recall {

namespace fs = std::filesystem;

RecallTextFiles::RecallTextFiles(fs::path runtimeRoot) : root_(std::move(runtimeRoot)) {}

std::expected<fs::path, RecallTextFiles::FileError> RecallTextFiles::write(std::string_view text,
                                                                           std::string_view name) {
    const common::LockGuard guard(lock_);
    if (auto root = common::check_runtime_directory(root_); !root) return std::unexpected(root.error());
    if (auto folderMade = common::ensure_private_directory(directory()); !folderMade) {
        return std::unexpected(folderMade.error());
    }
    const fs::path named(name);
    const fs::path path =
        directory() / (named.stem().string() + "-" + common::new_uuid_v7() + named.extension().string());
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (auto written = common::write_new_file(path, bytes, 0600); !written) return std::unexpected(written.error());
    return path;
}

std::expected<void, RecallTextFiles::FileError> RecallTextFiles::removeAll() {
    const common::LockGuard guard(lock_);
    std::error_code error;
    if (!fs::exists(fs::symlink_status(directory(), error))) return {};
    if (auto checked = common::check_private_directory(directory()); !checked) return checked;
    // Entries are removed as they are: a link goes, never what it points to.
    for (const auto& entry : fs::directory_iterator(directory(), error)) {
        fs::remove(entry.path(), error);
        if (error) return std::unexpected(common::FileError{error, "could not remove: " + entry.path().string()});
    }
    if (error) return std::unexpected(common::FileError{error, "could not list: " + directory().string()});
    return {};
}

}  // namespace vantorel::recall
