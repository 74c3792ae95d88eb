// The daemon's stop: the signals that ask for it and the sequence that follows.
// Threading: both run in the daemon's main body, on its strand.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include <expected>

#include "vantorel/daemon/app_state.hpp"
#include "vantorel/daemon/runtime/error_chain.hpp"
#include "vantorel/daemon/control_socket.hpp"

namespace vantorel::daemon {

// Adds the termination and interrupt signals to `signals`; the first signal sets the state's
// shutdown flag. `signals` must outlive the runtime's threads: while it exists, later signals
// are taken and ignored. A termination handler that cannot be installed is fatal ("install
// SIGTERM handler"); an interrupt handler that cannot be installed is reported ("Ctrl-C handler
// failed: {}") and starts the shutdown at once.
[[nodiscard]] std::expected<void, ErrorChain> install_shutdown_signals(asio::signal_set& signals, SharedState state);

// Sets the shutdown flag (the background loops stop at their next wait), stops recording,
// cancels the model jobs still pending or running, empties the capture staging directory,
// closes the listener and removes the socket file this daemon bound. Failures are reported and
// the sequence goes on.
[[nodiscard]] asio::awaitable<void> run_shutdown_sequence(SharedState state, BoundSocket& bound);

}  // namespace vantorel::daemon
