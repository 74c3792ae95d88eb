// Writing a whole buffer to a descriptor, the one loop every program's files, pipes and sockets
// go through. Each caller turns the errno into the failure it reports.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vantorel::common {

// Every byte, retrying interrupted writes and going on after short ones. Returns 0, or the errno
// of the write that failed; a write that takes nothing is EIO, so a descriptor that never moves
// cannot hold the caller forever. Nothing here waits: a full non-blocking descriptor, or a socket's
// send timeout, ends it with EAGAIN. A pipe with no reader raises SIGPIPE, as write(2) does.
[[nodiscard]] int write_all(int fd, std::string_view bytes) noexcept;
[[nodiscard]] int write_all(int fd, std::span<const std::uint8_t> bytes) noexcept;

// The same on a socket, sent with MSG_NOSIGNAL: a peer that has gone is EPIPE, never a signal.
[[nodiscard]] int send_all(int socket, std::string_view bytes) noexcept;

}  // namespace vantorel::common
