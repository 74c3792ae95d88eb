// Recording and capture control: the session bookkeeping around the capture runtime and the
// replies of `status`, `record_start`, `record_stop`, `capture_set_paused` and `shutdown`.
// The shutdown sequence stops recording through record_stop as the request does.
// Every handler takes the capture view (capture_state.hpp) by shared pointer, as every feature's
// handlers take theirs, so a task it starts keeps what it refers to alive.
// Threading: every handler may run on any worker thread, concurrently with the others. The
// recording runtime (recording_runtime.hpp) is only touched under its asynchronous mutex,
// which these handlers hold across no helper start or stop and no wait for the event task;
// `status` reads the session's published snapshot instead, so it never queues behind them.
#pragma once

#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "vantorel/daemon/capture/capture_state.hpp"
#include "vantorel/protocol/response.hpp"

namespace vantorel::daemon {

// Reads the recording's published snapshot: never waits for the recording mutex. "failed", with
// the reason as `last_error`, while the session waits for disk space or its stills fail one after
// another, and after a failing helper ended it until the next start or stop.
[[nodiscard]] protocol::Response status(SharedCaptureState state);
[[nodiscard]] asio::awaitable<protocol::Response> record_start(SharedCaptureState state);
[[nodiscard]] asio::awaitable<protocol::Response> record_stop(SharedCaptureState state,
                                                              std::optional<std::string> reason);
[[nodiscard]] protocol::Response capture_set_paused(SharedCaptureState state, bool paused,
                                                    const std::optional<std::string>& reason);
[[nodiscard]] protocol::Response request_shutdown(SharedCaptureState state);

}  // namespace vantorel::daemon
