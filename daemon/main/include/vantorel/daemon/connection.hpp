// One control connection: request lines read one after another and answered in order. The raw
// reads and the streamed requests (request_kinds.hpp) are served here; every call goes to the
// dispatcher, whose envelope is written back. The writers of reply_writing.hpp, which the timeline reply
// (timeline_reply.hpp) uses too, write every reply the daemon sends on a control connection. Threading: one coroutine
// per connection, run on a strand of its own (its idle watch shares it); within it everything is sequential, so a
// request is read only after the previous reply was written completely.
#pragma once

#include <chrono>
#include <expected>

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include "vantorel/daemon/app_state.hpp"
#include "vantorel/daemon/runtime/error_chain.hpp"
#include "vantorel/daemon/connection_table.hpp"
#include "vantorel/daemon/request_kinds.hpp"
#include "vantorel/daemon/wire/reply_writing.hpp"
#include "vantorel/protocol/request.hpp"
#include "vantorel/protocol/response.hpp"
#include "vantorel/store/core/store_error.hpp"

namespace vantorel::daemon {

using Dispatcher = asio::awaitable<protocol::Response> (*)(SharedState, Call);

inline constexpr std::size_t kReadBufferBytes = 8 * 1024;
// How long a connection may take to send a complete request line before it is closed. Time spent
// answering a request (a chat stream included) does not count: the clock starts after a reply.
inline constexpr std::chrono::seconds kIdleConnectionLimit{30};

// The request loop; returns when the peer ends its input between requests, when the
// connection table closes the connection to make room, or with the error that ended the
// connection (a line not complete within `idle_limit` included). `place`, when given, is the
// connection's entry in the table and outlives the call.
[[nodiscard]] asio::awaitable<Written> handle(ControlSocket socket, SharedState state, Dispatcher dispatcher,
                                              std::chrono::steady_clock::duration idle_limit = kIdleConnectionLimit,
                                              ConnectionTable::Place* place = nullptr);

// The connection task: runs handle and writes "client error: ..." when it ends in an error.
[[nodiscard]] asio::awaitable<void> serve_connection(
    ControlSocket socket, SharedState state, Dispatcher dispatcher,
    std::chrono::steady_clock::duration idle_limit = kIdleConnectionLimit, ConnectionTable::Place* place = nullptr);

}  // namespace vantorel::daemon
