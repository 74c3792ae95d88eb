// The `clear_history` reply: the recorded history of the last hour, of today or of everything
// deleted, after the memory episode in progress has been stored so it goes with the rest, and
// what other features keep of it (the clearing hook) forgotten with it.
// Recording goes on; later moments of a running session stay.
// Threading: a coroutine on the runtime; the vault work runs on the blocking pool.
#pragma once

#include <cstdint>
#include <utility>

#include <asio/awaitable.hpp>

#include "vantorel/daemon/recall/recall_state.hpp"
#include "vantorel/protocol/request.hpp"
#include "vantorel/protocol/response.hpp"

namespace vantorel::daemon {

// (from_ms, to_ms), both inclusive, for `now_ms` at or after the epoch: the hour before it, the whole local day holding
// it (after now included), or 0 to `now_ms`.
[[nodiscard]] std::pair<std::int64_t, std::int64_t> history_range(protocol::HistoryScope scope, std::int64_t now_ms);

[[nodiscard]] asio::awaitable<protocol::Response> clear_history(SharedRecallState state, protocol::HistoryScope scope);

}  // namespace vantorel::daemon
