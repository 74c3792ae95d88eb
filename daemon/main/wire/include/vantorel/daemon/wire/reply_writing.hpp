// How a reply goes out on a control connection: an envelope as one compact JSON line, a payload
// as its header line followed by exactly its bytes, or text a reply writes piece by piece.
// Threading: within the connection's task, one write at a time on a socket.
#pragma once

#include <chrono>
#include <expected>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include "vantorel/daemon/runtime/error_chain.hpp"
#include "vantorel/protocol/response.hpp"
#include "vantorel/store/core/store_error.hpp"

namespace vantorel::daemon {

using ControlSocket = asio::local::stream_protocol::socket;

using Written = std::expected<void, ErrorChain>;

// How long a reply waits for its client to take any more of it before the connection is given
// up: a client that sends requests and never reads their replies would otherwise hold its
// connection, and its place among the connections served at once, for good.
inline constexpr std::chrono::seconds kReplyStallLimit{30};

// The envelope as one compact JSON line.
[[nodiscard]] asio::awaitable<Written> write_json_response(ControlSocket& socket, const protocol::Response& response);
// A payload as its header line followed by exactly its bytes; a store error as a failure
// envelope with the error's text. The payload's bytes are wiped when it is dropped.
[[nodiscard]] asio::awaitable<Written> write_artifact_response(ControlSocket& socket,
                                                               store::StoreResult<protocol::ArtifactPayload>&& result);

// The same for a payload made piece by piece: each piece is made while the client reads the one
// before it.
[[nodiscard]] asio::awaitable<Written> write_artifact_response(ControlSocket& socket,
                                                               store::StoreResult<protocol::ArtifactPieces>&& result);

// Bytes written whole (the chat stream's event lines go this way).
[[nodiscard]] asio::awaitable<Written> write_text(ControlSocket& socket, std::string_view bytes);

}  // namespace vantorel::daemon
