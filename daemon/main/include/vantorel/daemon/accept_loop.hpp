// The accept loop: admits connections of the socket directory's owner, one task each, until a
// stop is asked for on the state's shutdown flag; a connection table bounds how many are open.
// Several tasks accept side by side, each over its own duplicate of the listening descriptor,
// so new connections are not serialised behind one task while the runtime is busy serving others;
// only one listens while it keeps up, so a lone client wakes one thread. Accepting stops while
// the process is close to its open-file limit, keeping a reserve of descriptors for the daemon's
// own files, and resumes once enough are closed. Failures to accept one connection (too many open
// files, an aborted connection, no memory) are logged and retried after a short pause; only a
// listening socket that cannot accept at all ends the loop with an error.
// Threading: runs in the daemon's main body; connection tasks run on the runtime's workers.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <thread>
#include <expected>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "vantorel/daemon/app_state.hpp"
#include "vantorel/daemon/runtime/error_chain.hpp"
#include "vantorel/daemon/connection.hpp"
#include "vantorel/daemon/control_socket.hpp"

namespace vantorel::daemon {

struct AcceptLimits {
    // Connections served at once. One more takes the place of the connection that has waited
    // longest for a request; when every one is busy it is answered with a failure and closed.
    std::size_t max_connections = 512;
    // Tasks accepting side by side, one per runtime thread.
    std::size_t accepting_tasks = std::max(2u, std::thread::hardware_concurrency());
    // The pause before accepting again after a failure, or while descriptors are short.
    std::chrono::milliseconds retry_pause{100};
    // How long a connection may take to send a complete request line.
    std::chrono::steady_clock::duration idle_limit = kIdleConnectionLimit;
};

// `lane_executors`: where the further lanes accept and serve their connections, in turn (the
// daemon gives each its own single-threaded context); the listener's executor when empty.
[[nodiscard]] asio::awaitable<std::expected<void, ErrorChain>> run_accept_loop(
    BoundSocket& bound, SharedState state, Dispatcher dispatcher, AcceptLimits limits = {},
    std::vector<asio::any_io_executor> lane_executors = {});

}  // namespace vantorel::daemon
