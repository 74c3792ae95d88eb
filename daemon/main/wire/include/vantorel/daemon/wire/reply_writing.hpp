// How a reply goes out on a control connection: an envelope as one compact JSON line, a payload
// as its header line followed by exactly its bytes, text a reply writes piece by piece, or a line
// sent first from the pool thread that made it.
// Threading: within the connection's task, one write at a time on a socket.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include "vantorel/common/owned_fd.hpp"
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

// A reply sent from the pool thread that made it, as far as the socket takes it at once: the
// client reads it without waiting for the connection's thread to wake up and write it. The
// connection writes the rest once the job is over (finish_sending).
// Threading: made on the connection's thread while no write is under way; send_now on the pool,
// by the job the connection awaits, so that the socket still has one writer at a time.
class SendFromPool {
public:
    // With a descriptor of its own for the socket, so that a job is never left writing to a
    // descriptor the connection closed and the system gave to another file meanwhile. Without
    // one (no descriptor free), the connection writes the whole reply.
    explicit SendFromPool(ControlSocket& socket) noexcept;

    // The line and how much of it the socket took; an error ends the connection.
    struct Sent {
        std::string line;
        std::size_t sent = 0;
        std::error_code error;
    };
    // Never waits; the descriptor is closed once it returns.
    [[nodiscard]] Sent send_now(std::string line) &&;

private:
    common::OwnedFd descriptor_;
};

// The rest of a reply sent from the pool, or its error.
[[nodiscard]] asio::awaitable<Written> finish_sending(ControlSocket& socket, const SendFromPool::Sent& sent);

}  // namespace vantorel::daemon
