// The link to the application that started this daemon: the read end of a pipe whose write end
// that application holds for as long as it runs, handed over as the descriptor that
// VANTOREL_SUPERVISOR_FD names. However the application ends, a kill included, the pipe then
// reports end of input, and the daemon stops recording and shuts down as on SIGTERM: a daemon
// the application launched never records without it. A daemon started by hand has no link and
// runs until it is told to stop.
// Threading: both run in the daemon's main body; the watch is a task on the runtime.
#pragma once

#include <expected>
#include <optional>

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include "vantorel/common/environment.hpp"
#include "vantorel/daemon/app_state.hpp"
#include "vantorel/daemon/runtime/error_chain.hpp"

namespace vantorel::daemon {

// The descriptor VANTOREL_SUPERVISOR_FD names, made close-on-exec so that no helper inherits
// it; nothing when the variable is unset. A value that does not name the read end of a pipe is
// an error: the daemon would otherwise record on after its application.
[[nodiscard]] std::expected<std::optional<asio::posix::stream_descriptor>, ErrorChain> open_supervisor_link(
    asio::io_context& io, const common::Environment& environment);

// Sets the shutdown flag once the other end is closed; ends by itself when the daemon shuts
// down for another reason first.
void watch_supervisor_link(asio::posix::stream_descriptor link, SharedState state);

}  // namespace vantorel::daemon
