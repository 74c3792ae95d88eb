// The four raw-byte reads as the connection serves them: each reply is the payload's header line
// and exactly its bytes (reply_writing.hpp), or a failure envelope. A stored artifact, a packed
// video segment (never one a clearing withholds) and a frame cut from one only read the vault; a
// thumbnail may be made and kept the first time it is asked for.
// Threading: a coroutine within the connection's task; the vault work runs on the blocking pool.
#pragma once

#include <asio/awaitable.hpp>

#include "vantorel/daemon/recall/recall_state.hpp"
#include "vantorel/daemon/wire/reply_writing.hpp"
#include "vantorel/protocol/request.hpp"

namespace vantorel::daemon {

[[nodiscard]] asio::awaitable<Written> write_raw_read(ControlSocket& socket, SharedRecallState state,
                                                      protocol::Request::ReadArtifact request);
[[nodiscard]] asio::awaitable<Written> write_raw_read(ControlSocket& socket, SharedRecallState state,
                                                      protocol::Request::ReadThumbnail request);
[[nodiscard]] asio::awaitable<Written> write_raw_read(ControlSocket& socket, SharedRecallState state,
                                                      protocol::Request::ReadGopSegment request);
[[nodiscard]] asio::awaitable<Written> write_raw_read(ControlSocket& socket, SharedRecallState state,
                                                      protocol::Request::ReadGopFrame request);

}  // namespace vantorel::daemon
