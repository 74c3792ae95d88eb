// A file that is written piece by piece and appears under its final name only when it is whole:
// the bytes go to a hidden temporary file in the target's directory (created exclusively, never
// through a symbolic link, with exactly the given mode); `commit` flushes it to stable storage
// (retrying on EINTR), renames it over the target and flushes the directory so that the rename
// survives a crash. A stream that is dropped, or whose commit fails, removes its temporary file,
// so the target is either the old file or the whole new one and nothing is left beside it.
// Threading: not thread-safe; one thread at a time may use a stream.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "vantorel/common/file_error.hpp"

namespace vantorel::common {

class AtomicFileStream {
public:
    // The temporary file is ".<name>.<uuid v7>.tmp". A target without a parent directory or
    // without a file name is refused with std::errc::invalid_argument.
    [[nodiscard]] static std::expected<AtomicFileStream, FileError> create(const std::filesystem::path& target,
                                                                           mode_t mode);
    // The same with a temporary name of the caller's, which must lie in the target's directory.
    [[nodiscard]] static std::expected<AtomicFileStream, FileError> create(const std::filesystem::path& target,
                                                                           const std::filesystem::path& temporary,
                                                                           mode_t mode);

    AtomicFileStream(AtomicFileStream&& other) noexcept;
    AtomicFileStream& operator=(AtomicFileStream&&) = delete;
    AtomicFileStream(const AtomicFileStream&) = delete;
    AtomicFileStream& operator=(const AtomicFileStream&) = delete;
    ~AtomicFileStream();

    [[nodiscard]] const std::filesystem::path& target() const noexcept { return target_; }
    [[nodiscard]] const std::filesystem::path& temporary() const noexcept { return temporary_; }
    // For a library that writes and seeks through a descriptor itself; -1 after commit. The
    // stream keeps ownership: the caller never closes it.
    [[nodiscard]] int descriptor() const noexcept { return fd_; }

    // Writes all of the bytes at the current offset.
    [[nodiscard]] std::expected<void, FileError> write(std::span<const std::uint8_t> bytes);
    // Publishes the file; called once. Whatever it returns, the descriptor is closed afterwards.
    [[nodiscard]] std::expected<void, FileError> commit();

private:
    AtomicFileStream(std::filesystem::path target, std::filesystem::path temporary, int fd) noexcept;
    void discard() noexcept;

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_;
    // False once the temporary file is gone or has become the target.
    bool owns_temporary_ = true;
};

}  // namespace vantorel::common
