// A small tmpfs a test mounts for itself (as root), detached again at its end, and a filler file
// that takes its free space down to what the test asks for.
// Threading: the test's own thread.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace vantorel::test_support {

class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& at, std::uint64_t bytes) : at_(at) {
        std::filesystem::create_directories(at_);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }

    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] std::uint64_t free_bytes() const {
        struct statvfs disk {};
        ::statvfs(at_.c_str(), &disk);
        return std::uint64_t(disk.f_bavail) * disk.f_frsize;
    }

    // Leaves `left` bytes free (from what is free now); false when the filler cannot be written.
    [[nodiscard]] bool fill_leaving(std::uint64_t left) const {
        const std::uint64_t free = free_bytes();
        if (free <= left) return true;
        const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const bool filled = ::posix_fallocate(fd, 0, off_t(free - left)) == 0;
        ::close(fd);
        return filled;
    }
    // Gives the filler's space back.
    void unfill() const {
        std::error_code ignored;
        std::filesystem::remove(filler(), ignored);
    }

private:
    [[nodiscard]] std::filesystem::path filler() const { return at_ / "filler"; }

    std::filesystem::path at_;
    bool mounted_ = false;
};

}  // namespace vantorel::test_support
