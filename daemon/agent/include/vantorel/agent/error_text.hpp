// What the user is told when no language model can be used.
// Threading: constants.
#pragma once

#include <string_view>

namespace vantorel::agent {

// What Ask, chat send and the chat stream tell the user when no language model can be used.
inline constexpr std::string_view kNotConfiguredText =
    "The language model is not configured. Open Settings to connect Ollama or an OpenAI-compatible endpoint.";

}  // namespace vantorel::agent
