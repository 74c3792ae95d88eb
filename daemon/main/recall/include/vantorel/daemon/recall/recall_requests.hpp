// The recall replies that only read the vault: sessions and their moments, the recall window, a
// packed segment, one moment and its evidence, search, activity spans, memories, the moment at a
// time. Each waits for a read permit as a task, then reads on the blocking pool.
// A search's reply is read, written as its line and sent on the pool, so that the client of a
// search that takes well under a millisecond does not also wait for the connection's thread to
// wake up and write its answer; the line is the envelope of `search` (recall_handlers.hpp) as any
// reply writes it.
// Threading: awaited on a runtime thread; `state` (and `socket`) must outlive the await.
#pragma once

#include <asio/awaitable.hpp>

#include "vantorel/daemon/recall/recall_state.hpp"
#include "vantorel/daemon/runtime/async_vault.hpp"
#include "vantorel/daemon/wire/reply_writing.hpp"
#include "vantorel/protocol/request.hpp"
#include "vantorel/protocol/response.hpp"

namespace vantorel::daemon {

[[nodiscard]] asio::awaitable<protocol::Response> recall_reply(SharedRecallState state,
                                                               protocol::Request::SessionsList);
[[nodiscard]] asio::awaitable<protocol::Response> recall_reply(SharedRecallState state,
                                                               protocol::Request::MomentsList request);
[[nodiscard]] asio::awaitable<protocol::Response> recall_reply(SharedRecallState state,
                                                               protocol::Request::RecallWindow request);
[[nodiscard]] asio::awaitable<protocol::Response> recall_reply(SharedRecallState state,
                                                               protocol::Request::GopShow request);
[[nodiscard]] asio::awaitable<protocol::Response> recall_reply(SharedRecallState state,
                                                               protocol::Request::MomentGet request);
[[nodiscard]] asio::awaitable<protocol::Response> recall_reply(SharedRecallState state,
                                                               protocol::Request::EvidenceOcr request);
[[nodiscard]] asio::awaitable<protocol::Response> recall_reply(SharedRecallState state,
                                                               protocol::Request::EvidenceAx request);
[[nodiscard]] asio::awaitable<protocol::Response> recall_reply(SharedRecallState state,
                                                               protocol::Request::ActivitySpans request);
[[nodiscard]] asio::awaitable<protocol::Response> recall_reply(SharedRecallState state,
                                                               protocol::Request::MemoriesList request);
[[nodiscard]] asio::awaitable<protocol::Response> recall_reply(SharedRecallState state,
                                                               protocol::Request::MomentAt request);

// Runs in the connection's task.
[[nodiscard]] asio::awaitable<Written> write_search_response(ControlSocket& socket, AsyncVault& vault,
                                                             protocol::Request::Search request);

}  // namespace vantorel::daemon
