#include "vantorel/daemon/capture/capture_staging.hpp"

#include <system_error>

#include <fmt/format.h>

namespace vantorel::daemon {
namespace {

std::unexpected<CaptureError> io_failure(std::string_view what, const std::filesystem::path& path,
                                         const std::error_code& error) {
    return common::failure(CaptureErrorKind::Io, fmt::format("{} {}: {}", what, path.string(), error.message()));
}

}  // namespace

CaptureResult<std::uint64_t> clear_stale_capture_files(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) return io_failure("could not create", dir, error);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error) return io_failure("could not restrict", dir, error);

    std::uint64_t removed = 0;
    fs::directory_iterator entries(dir, error);
    if (error) return io_failure("could not list", dir, error);
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        const auto status = entries->symlink_status(error);
        if (error) return io_failure("could not inspect", entries->path(), error);
        if (!fs::is_regular_file(status) && !fs::is_symlink(status)) continue;
        if (!fs::remove(entries->path(), error) && error) {
            return io_failure("could not remove", entries->path(), error);
        }
        ++removed;
    }
    if (error) return io_failure("could not list", dir, error);
    return removed;
}

}  // namespace vantorel::daemon
