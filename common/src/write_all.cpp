#include "vantorel/common/write_all.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace vantorel::common {
namespace {

template <class WriteOnce>
int write_every_byte(const char* bytes, std::size_t size, WriteOnce write_once) noexcept {
    while (size > 0) {
        const ssize_t written = write_once(bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return EIO;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace

int write_all(int fd, std::string_view bytes) noexcept {
    return write_every_byte(bytes.data(), bytes.size(),
                            [fd](const char* data, std::size_t size) { return ::write(fd, data, size); });
}

int write_all(int fd, std::span<const std::uint8_t> bytes) noexcept {
    return write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

int send_all(int socket, std::string_view bytes) noexcept {
    return write_every_byte(bytes.data(), bytes.size(), [socket](const char* data, std::size_t size) {
        return ::send(socket, data, size, MSG_NOSIGNAL);
    });
}

}  // namespace vantorel::common
