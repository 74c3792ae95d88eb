// The daemon's process body: the runtime (one context per worker thread, each run by that thread
// alone with the connections it accepted, and a pool for blocking vault work), start-up in its
// fixed order, the accept loop, and the shutdown sequence that follows a signal or the
// `shutdown` request.
// Threading: run_daemon is called once, from the process's main thread.
#pragma once

#include <expected>
#include <vector>

#include <asio/any_io_executor.hpp>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/thread_pool.hpp>

#include "vantorel/common/environment.hpp"
#include "vantorel/daemon/runtime/error_chain.hpp"
#include "vantorel/daemon/accept_loop.hpp"
#include "vantorel/daemon/connection.hpp"
#include "vantorel/daemon/test_hooks.hpp"
#include "vantorel/keychain/secret_store.hpp"

namespace vantorel::daemon {

// Start-up, serving and shutdown; success after an orderly shutdown. `io` runs start-up, the
// background and session tasks and the first accepting lane; `connection_lanes` are where the
// further lanes accept and serve connections. `signals` is owned by the caller and outlives the
// runtime's threads, as do `hooks`, `environment` (what main read of the process's variables)
// and `keyring` (the session keyring).
[[nodiscard]] asio::awaitable<std::expected<void, ErrorChain>> daemon_main(
    asio::io_context& io, std::vector<asio::any_io_executor> connection_lanes, asio::thread_pool& blocking,
    asio::signal_set& signals, Dispatcher dispatcher, const TestHooks& hooks, const common::Environment& environment,
    keychain::SecretStore& keyring);

// Builds the runtime, runs daemon_main on it and returns the process's exit status: 0 after an
// orderly shutdown, 1 after writing the error chain ("Error: ...") to standard error.
[[nodiscard]] int run_daemon(Dispatcher dispatcher, const TestHooks& hooks, const common::Environment& environment);

}  // namespace vantorel::daemon
