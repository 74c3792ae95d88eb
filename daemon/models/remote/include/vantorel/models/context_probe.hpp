// How many tokens the language model's context window holds: the machine's budget, capped by
// what the model's architecture declares and by what Ollama runs it with now, unless the user
// pinned a length through Ollama's own environment variables (read once, at start, from the
// daemon's Environment). The probe never fails: a source it cannot read is absent. It keeps
// nothing between calls; every call asks the server again (at most two requests, one after the
// other, 3 s each).
// Threading: pure functions, and probe_context_tokens, one asynchronous task per call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vantorel/common/environment.hpp"
#include "vantorel/models/http_client.hpp"
#include "vantorel/models/llm_runtime_config.hpp"

namespace vantorel::models {

inline constexpr std::uint64_t kMinContextTokens = 2048;
inline constexpr std::uint64_t kOpenAiContextTokens = 32768;
inline constexpr std::uint64_t kManagedMlxContextTokens = 262144;
inline constexpr HttpClientOptions kContextProbeClientOptions{.connect_timeout = std::chrono::seconds(1),
                                                              .total_timeout = std::chrono::seconds(3)};

struct ContextProbe {
    std::optional<std::uint64_t> architecture;
    std::optional<std::uint64_t> running;
    std::optional<std::uint64_t> pinned;
    std::uint64_t machine = 0;
    std::uint64_t context = 0;
    bool operator==(const ContextProbe&) const = default;
};

// `pinned` is pinned_context_tokens of the daemon's Environment; only Ollama honours it.
[[nodiscard]] asio::awaitable<ContextProbe> probe_context_tokens(LlmRuntimeConfig config, std::uint64_t machine_budget,
                                                                 std::optional<std::uint64_t> pinned);

[[nodiscard]] asio::awaitable<std::optional<std::uint64_t>> ollama_architecture_context(const HttpClient& client,
                                                                                        std::string_view base,
                                                                                        std::string_view model);
[[nodiscard]] asio::awaitable<std::optional<std::uint64_t>> ollama_running_context(const HttpClient& client,
                                                                                   std::string_view base,
                                                                                   std::string_view model);

// A pinned length wins (capped by the running one); otherwise the machine budget capped by the
// architecture and the running length, and raised to kMinContextTokens.
[[nodiscard]] std::uint64_t resolve_context_tokens(std::uint64_t machine, std::optional<std::uint64_t> architecture,
                                                   std::optional<std::uint64_t> running,
                                                   std::optional<std::uint64_t> pinned) noexcept;
// OLLAMA_CONTEXT_LENGTH, else OLLAMA_NUM_CTX: a positive decimal, "+" allowed, spaces trimmed.
[[nodiscard]] std::optional<std::uint64_t> pinned_context_tokens(const common::Environment& environment);
// "<base without trailing / and one /v1>/api/<endpoint>".
[[nodiscard]] std::string ollama_api_url(std::string_view base, std::string_view endpoint);
// The first "model_info" member (by name) ending in ".context_length", when a non-negative integer.
[[nodiscard]] std::optional<std::uint64_t> architecture_context_length(const nlohmann::json& description);
// "context_length" of the first running model named so ("name", else "model").
[[nodiscard]] std::optional<std::uint64_t> running_context_length(const nlohmann::json& running_models,
                                                                  std::string_view model);
// "context {} (machine {}, architecture {}, running {}, pinned {})", "-" for an absent source.
[[nodiscard]] std::string summary(const ContextProbe& probe);

}  // namespace vantorel::models
