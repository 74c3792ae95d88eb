#include "vantorel/daemon/runtime/data_dir_lock.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

namespace vantorel::daemon {

std::expected<DataDirLock, ErrorChain> DataDirLock::take(const std::filesystem::path& data_dir) {
    const auto path = data_dir / kDataDirLockFileName;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::unexpected(with_context(fmt::format("open the lock file {}", path.string()),
                                            std::error_code(errno, std::generic_category())));
    }
    DataDirLock lock(fd);
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno == EWOULDBLOCK) {
        return std::unexpected(ErrorChain::from(
            fmt::format("another vantoreld is already using the data directory {}", data_dir.string())));
    }
    if (rc != 0) {
        return std::unexpected(with_context(fmt::format("lock the data directory {}", data_dir.string()),
                                            std::error_code(errno, std::generic_category())));
    }
    return lock;
}

DataDirLock& DataDirLock::operator=(DataDirLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

DataDirLock::~DataDirLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace vantorel::daemon
