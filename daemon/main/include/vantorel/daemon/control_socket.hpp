// The control socket in the file system: its directory kept private to its owner, a path that
// is not a stale socket of that owner refused, a fresh socket bound with mode 0600. The
// directory's owner is the one user whose connections the accept loop lets in.
// Threading: bind_control_socket runs once, in the daemon's main body, before other tasks.
#pragma once

#include <expected>
#include <filesystem>

#include <sys/types.h>

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>

#include "vantorel/daemon/runtime/error_chain.hpp"

namespace vantorel::daemon {

struct BoundSocket {
    asio::local::stream_protocol::acceptor acceptor;
    std::filesystem::path path;
    // The socket directory's owner when binding began.
    uid_t owner_uid = 0;
    // Identity of the file this daemon bound, so that shutdown removes that file and not one
    // a later daemon put at the same path.
    dev_t device = 0;
    ino_t inode = 0;
};

[[nodiscard]] std::expected<BoundSocket, ErrorChain> bind_control_socket(asio::io_context& io,
                                                                         const std::filesystem::path& path);

// Removes the socket file when it is still the one `bound` created; anything else is left.
void remove_bound_socket_file(const BoundSocket& bound) noexcept;

}  // namespace vantorel::daemon
