// Whether the configured language model can answer now, and how a resolved context window is
// divided between the prompt, the reply and the agent's rounds.
// Threading: llm_is_ready runs in the caller's task and inspects the selected pack on the
// blocking pool; budget_for_window is pure.
#pragma once

#include <cstdint>

#include <asio/awaitable.hpp>

namespace vantorel::daemon {

struct AppState;

struct ModelBudget {
    std::uint64_t context_tokens = 16384;
    std::uint64_t reply_tokens = 2048;
    std::uint64_t reserve_tokens = 1024;
    std::uint64_t max_rounds = 6;
    bool ready = false;

    bool operator==(const ModelBudget&) const = default;
};

// Remote providers: a chat model is named; the local provider: its assistant pack is present.
[[nodiscard]] asio::awaitable<bool> llm_is_ready(AppState& state);

// The budget of a ready model with a window of `window` tokens.
[[nodiscard]] ModelBudget budget_for_window(std::uint64_t window) noexcept;

}  // namespace vantorel::daemon
