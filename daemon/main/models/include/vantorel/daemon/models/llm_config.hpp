// How start-up resolves the language-model configuration (provider, endpoint, chat model, API
// key) from the environment, the keyring and the settings file. The model runtime shares one copy behind AppState's
// `llm_config`. Threading: plain values and pure functions, except resolve_llm_config, which blocks on the keyring.
#pragma once

#include "vantorel/common/environment.hpp"
#include "vantorel/keychain/secret_store.hpp"
#include "vantorel/models/llm_runtime_config.hpp"

namespace vantorel::daemon {

struct PersistedSettings;

using models::LlmRuntimeConfig;

// Provider from VANTOREL_LLM_PROVIDER when it names one, else the settings'; base URL and chat
// model from VANTOREL_LLM_BASE_URL and VANTOREL_LLM_CHAT_MODEL, else the settings'; the key
// from VANTOREL_LLM_API_KEY, else the keyring, else a legacy key left in the settings (which
// then counts as unstored). A keyring that cannot be read is reported and skipped. The local
// provider with a chat model that names no assistant pack gets the empty one (the default pack).
[[nodiscard]] LlmRuntimeConfig resolve_llm_config(const PersistedSettings& settings, keychain::SecretStore& keyring,
                                                  const common::Environment& environment);

}  // namespace vantorel::daemon
