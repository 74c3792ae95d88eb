#include "vantorel/common/atomic_file.hpp"

#include "vantorel/common/atomic_file_stream.hpp"

namespace vantorel::common {

std::expected<void, FileError> write_file_atomically(const std::filesystem::path& target,
                                                     std::span<const std::uint8_t> bytes, mode_t mode) {
    auto stream = AtomicFileStream::create(target, mode);
    if (!stream) {
        return std::unexpected(stream.error());
    }
    if (auto written = stream->write(bytes); !written) {
        return written;
    }
    return stream->commit();
}

std::expected<void, FileError> write_file_atomically(const std::filesystem::path& target, std::string_view contents,
                                                     mode_t mode) {
    return write_file_atomically(
        target, std::span(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()), mode);
}

}  // namespace vantorel::common
