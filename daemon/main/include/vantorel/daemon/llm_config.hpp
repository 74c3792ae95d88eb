// The language-model configuration the daemon runs with (provider, endpoint, chat model, API
// key), how start-up resolves it from the environment, the keyring and the settings file, and
// the rule for which endpoint URLs may be used. The model runtime shares one copy behind
// AppState's `llm_config`.
// Threading: plain values and pure functions, except resolve_llm_config, which reads the
// environment and blocks on the keyring.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/keychain/secret_store.hpp"
#include "vantorel/protocol/llm_provider.hpp"

namespace vantorel::daemon {

struct PersistedSettings;

inline constexpr std::string_view kDefaultMlxPack = "llm_qwen35_4b_mlx4";
inline constexpr std::string_view kLargeMlxPack = "llm_qwen35_9b_mlx4";

struct LlmRuntimeConfig {
    protocol::LlmProvider provider;
    std::string base_url;
    std::string chat_model;
    std::optional<common::SecureString> api_key;
    // Set while the key exists only here because the keyring refused it; every save of the
    // settings tries to store it again.
    bool api_key_unstored = false;

    LlmRuntimeConfig() = default;
    LlmRuntimeConfig(const LlmRuntimeConfig& other);
    LlmRuntimeConfig& operator=(const LlmRuntimeConfig& other);
    LlmRuntimeConfig(LlmRuntimeConfig&&) noexcept = default;
    LlmRuntimeConfig& operator=(LlmRuntimeConfig&&) noexcept = default;

    // True when a key is held whose trimmed text is not empty.
    [[nodiscard]] bool has_api_key() const noexcept;
    // The local pack the chat model names: empty means the default pack, either pack id means
    // itself, anything else names no pack.
    [[nodiscard]] std::optional<std::string> mlx_pack_id() const;
    // The pack in use: mlx_pack_id() for the local provider, none for a remote one.
    [[nodiscard]] std::optional<std::string> local_pack_in_use() const;
};

// Provider from VANTOREL_LLM_PROVIDER when it names one, else the settings'; base URL and chat
// model from VANTOREL_LLM_BASE_URL and VANTOREL_LLM_CHAT_MODEL, else the settings'; the key
// from VANTOREL_LLM_API_KEY, else the keyring, else a legacy key left in the settings (which
// then counts as unstored). A keyring that cannot be read is reported and skipped.
[[nodiscard]] LlmRuntimeConfig resolve_llm_config(const PersistedSettings& settings, keychain::SecretStore& keyring);

// Whether an endpoint URL may be used: https anywhere, plain http only on this computer.
// The failure is the user-facing reason.
[[nodiscard]] std::optional<std::string> origin_refusal(std::string_view url);

}  // namespace vantorel::daemon
