// The language-model configuration every llm job is answered by: provider, base URL, chat
// model, API key and, once known, the context budget. The daemon keeps one shared instance
// behind a lock and replaces its fields on a settings update; these reads are pure.
// Threading: plain value; the API key is zeroed when released.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/protocol/llm_provider.hpp"

namespace vantorel::models {

inline constexpr std::string_view kDefaultMlxPackId = "llm_qwen35_4b_mlx4";
inline constexpr std::string_view kLargeMlxPackId = "llm_qwen35_9b_mlx4";
// The local Ollama endpoint used when none is configured.
inline constexpr std::string_view kOllamaDefaultBaseUrl = "http://127.0.0.1:11434";

struct LlmRuntimeConfig {
    // Read only as the Ollama request's "num_ctx".
    std::optional<std::uint64_t> context_tokens;
    // As configured: may carry surrounding white space and trailing slashes.
    std::string base_url;
    // As configured: an MLX pack id for the local provider, the endpoint's model otherwise.
    std::string chat_model;
    std::optional<common::SecureString> api_key;
    protocol::LlmProvider provider;
    // Set while the key exists only here because the keyring refused it; the daemon tries to
    // store it again on every save of its settings.
    bool api_key_unstored = false;

    LlmRuntimeConfig() = default;
    LlmRuntimeConfig(const LlmRuntimeConfig& other);
    LlmRuntimeConfig& operator=(const LlmRuntimeConfig& other);
    LlmRuntimeConfig(LlmRuntimeConfig&&) noexcept = default;
    LlmRuntimeConfig& operator=(LlmRuntimeConfig&&) noexcept = default;

    // True when a key is held whose trimmed text is not empty.
    [[nodiscard]] bool has_api_key() const noexcept;
    // The chat model, trimmed.
    [[nodiscard]] std::string_view trimmed_chat_model() const noexcept;
    // Empty model: the default pack; either pack id (exact): itself; anything else: none.
    [[nodiscard]] std::optional<std::string_view> mlx_pack_id() const noexcept;
    // The base URL trimmed and without trailing "/"; when that is empty, the local Ollama
    // endpoint for Ollama and empty text otherwise.
    [[nodiscard]] std::string resolved_base_url() const;
    // Local provider: whether the selected pack is ready; remote: whether a model is named.
    [[nodiscard]] bool is_ready(bool selected_pack_ready) const noexcept;
};

}  // namespace vantorel::models
