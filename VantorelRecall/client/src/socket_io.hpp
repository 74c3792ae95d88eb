// The system calls under the line transport and the chat stream, each turning its failure
// into the client's connection error.
#pragma once

#include <string>
#include <string_view>

#include "vantorel/recall_client/daemon_client_error.hpp"

namespace vantorel::recall_client::detail {

// A Unix stream socket, close-on-exec.
[[nodiscard]] ClientResult<int> open_socket();
// Connects and then checks that the listening process runs as this user.
[[nodiscard]] ClientResult<void> connect_to_daemon(int descriptor, const std::string& path);
// Bounds each blocking write, and a connect to a daemon that does not accept.
[[nodiscard]] ClientResult<void> apply_send_timeout(int descriptor, double seconds);
// Every byte, retrying interrupted writes; a closed peer is an error, never a signal.
[[nodiscard]] ClientResult<void> write_all(int descriptor, std::string_view payload);

// "<what>: <the system's message for errno>", a connection error of `step`.
[[nodiscard]] DaemonClientError system_failure(std::string_view what, int error_number,
                                               DaemonClientError::Step step = DaemonClientError::Step::other);

}  // namespace vantorel::recall_client::detail
