// The requests that steer model-pack downloads: pause, cancel all, cancel one, remove a pack,
// and the model library report. Each replies with the model library once the download worker
// has acknowledged where the request needs it (pause and cancel-all wait without a limit, the
// cancel of the running pack at most 10 seconds).
// Threading: runs in the requesting connection's task; waits only on the download notifier,
// never while holding a lock; file work runs on the blocking pool.
#pragma once

#include <string>

#include <asio/awaitable.hpp>

#include "vantorel/daemon/models/models_state.hpp"
#include "vantorel/protocol/response.hpp"

namespace vantorel::daemon {

[[nodiscard]] asio::awaitable<protocol::Response> models_status(SharedModelsState state);
[[nodiscard]] asio::awaitable<protocol::Response> pause_model_downloads(SharedModelsState state);
[[nodiscard]] asio::awaitable<protocol::Response> cancel_model_downloads(SharedModelsState state);
[[nodiscard]] asio::awaitable<protocol::Response> cancel_model_download(SharedModelsState state, std::string pack_id);
[[nodiscard]] asio::awaitable<protocol::Response> remove_model(SharedModelsState state, std::string pack_id);

}  // namespace vantorel::daemon
