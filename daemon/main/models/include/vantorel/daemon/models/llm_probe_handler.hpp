// The `llm_probe` reply: checks a language-model endpoint before the user saves it, with the
// request's provider and base URL, else the configured ones. The configured API key goes only
// to the origin it was configured for. It never changes the configuration or the settings.
// Threading: any worker thread; the probe's requests run off the runtime threads.
#pragma once

#include <asio/awaitable.hpp>

#include "vantorel/daemon/models/models_state.hpp"
#include "vantorel/protocol/request.hpp"
#include "vantorel/protocol/response.hpp"

namespace vantorel::daemon {

// Always a success: an unreachable endpoint is described inside the status.
[[nodiscard]] asio::awaitable<protocol::Response> llm_probe(SharedModelsState state,
                                                            protocol::Request::LlmProbe request);

}  // namespace vantorel::daemon
