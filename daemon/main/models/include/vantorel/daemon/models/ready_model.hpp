// Whether the configured language model can answer now, finding an Ollama model when none is
// chosen, and how the ready model's context window is divided between the prompt, the reply and
// the agent's rounds.
// Threading: the asynchronous functions run in the caller's task from any number of tasks at
// once; pack inspection and the settings save run on the blocking pool, endpoint requests on
// the HTTP client's threads. The shared configuration changes only under its lock: a chat model
// is adopted only into a blank one, and the resolved window is cached. budget_for_window is pure.
#pragma once

#include <cstdint>

#include <asio/awaitable.hpp>

#include "vantorel/harness/budget.hpp"

namespace vantorel::daemon {

struct ModelsState;

struct ModelBudget {
    std::uint64_t context_tokens = 16384;
    std::uint64_t reply_tokens = 2048;
    std::uint64_t reserve_tokens = 1024;
    std::uint64_t max_rounds = 6;
    bool ready = false;

    bool operator==(const ModelBudget&) const = default;
};

// Remote providers: a chat model is named; the local provider: its assistant pack is present.
[[nodiscard]] asio::awaitable<bool> llm_is_ready(ModelsState& state);

// Ready, or else for Ollama without a chat model: the endpoint's recommended model adopted (when
// the chat model is still blank by then) and saved to settings.json (a failed save is logged and
// keeps the adopted model for this run), then readiness asked afresh.
[[nodiscard]] asio::awaitable<bool> ensure_remote_llm_model(ModelsState& state);

// The budget of the ready model, its window resolved from the machine's budget and what the
// endpoint tells; the defaults with `ready` false when no model is ready. Caches the window in
// the configuration and logs it once per change. Never fails.
[[nodiscard]] asio::awaitable<ModelBudget> ready_model(ModelsState& state);

// The budget of a ready model with a window of `window` tokens.
[[nodiscard]] ModelBudget budget_for_window(std::uint64_t window) noexcept;

// The same figures as an agent turn's budget.
[[nodiscard]] harness::Budget turn_budget(const ModelBudget& model) noexcept;

}  // namespace vantorel::daemon
