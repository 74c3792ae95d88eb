// Reading the error texts of model work: whether one says that no language model is set up,
// and what the user is told then.
// Threading: pure functions.
#pragma once

#include <span>
#include <string_view>

#include "vantorel/harness/turn_errors.hpp"

namespace vantorel::agent {

// What Ask, chat send and the chat stream tell the user when no language model can be used.
inline constexpr std::string_view kNotConfiguredText =
    "The language model is not configured. Open Settings to connect Ollama or an OpenAI-compatible endpoint.";

// Whether `text` contains one of `needles` (given in lower case), ignoring ASCII case.
[[nodiscard]] bool mentions_any(std::string_view text, std::span<const std::string_view> needles);

// Whether an error text says that no language model is set up.
[[nodiscard]] bool is_missing_model(std::string_view text);
// Unavailable for a missing model, otherwise Failed with the text.
[[nodiscard]] harness::ModelError classify(std::string_view text);

}  // namespace vantorel::agent
