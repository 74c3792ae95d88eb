// The daemon's refusals that the application tells apart, by their exact texts. A failure
// reaches the socket as its text alone, so the daemon writes these and the application's client
// names them by kind from the same constants (recall_client/daemon_refusal.hpp).
// Threading: constants.
#pragma once

#include <string_view>

namespace vantorel::common {

// What Ask, chat send and the chat stream tell the user when no language model can be used.
inline constexpr std::string_view kNotConfiguredText =
    "The language model is not configured. Open Settings to connect Ollama or an OpenAI-compatible endpoint.";

}  // namespace vantorel::common
