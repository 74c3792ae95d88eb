// The claim one daemon holds on its data directory for as long as it runs: an exclusive flock
// on a lock file inside it. A second daemon on the same directory (through another socket)
// would otherwise overwrite the first one's settings and share its vault.
// Threading: taken once at start on the blocking pool; released when the object is dropped.
#pragma once

#include <expected>
#include <filesystem>
#include <utility>

#include "vantorel/daemon/runtime/error_chain.hpp"

namespace vantorel::daemon {

inline constexpr std::string_view kDataDirLockFileName = "vantoreld.lock";

class DataDirLock {
public:
    // The directory must exist and be private already; the lock file is made 0600.
    [[nodiscard]] static std::expected<DataDirLock, ErrorChain> take(const std::filesystem::path& data_dir);

    DataDirLock(DataDirLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    DataDirLock& operator=(DataDirLock&& other) noexcept;
    DataDirLock(const DataDirLock&) = delete;
    ~DataDirLock();

private:
    explicit DataDirLock(int fd) noexcept : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace vantorel::daemon
