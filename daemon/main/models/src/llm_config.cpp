#include "vantorel/daemon/models/llm_config.hpp"
#include "vantorel/daemon/runtime/daemon_log.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "vantorel/common/utf8.hpp"
#include "vantorel/daemon/runtime/environment.hpp"
#include "vantorel/daemon/settings/persisted_settings.hpp"
#include "vantorel/store/core/vault_keys.hpp"

namespace vantorel::daemon {
namespace {

using common::SecureString;
using common::trim_white_space;
using protocol::LlmProvider;

std::optional<SecureString> non_blank_key(std::string_view text) {
    const auto trimmed = trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    return SecureString(trimmed);
}

std::optional<SecureString> api_key_from_environment(const common::Environment& environment) {
    auto value = env_nonempty(environment, "VANTOREL_LLM_API_KEY");
    if (!value) return std::nullopt;
    return SecureString::take_from(*value);
}

std::optional<SecureString> api_key_from_keyring(keychain::SecretStore& keyring) {
    auto stored = store::load_secret(keyring, store::kLlmApiKeyAccount);
    if (!stored) {
        daemon_log().log("could not read the assistant API key from the keyring: {}", stored.error().text());
        return std::nullopt;
    }
    if (!*stored) return std::nullopt;
    return non_blank_key((*stored)->view());
}

}  // namespace

LlmRuntimeConfig resolve_llm_config(const PersistedSettings& settings, keychain::SecretStore& keyring,
                                    const common::Environment& environment) {
    LlmRuntimeConfig config;
    const auto provider = env_nonempty(environment, "VANTOREL_LLM_PROVIDER").and_then([](const std::string& name) {
        return LlmProvider::parse(name);
    });
    config.provider = provider.value_or(settings.llm_provider);
    config.base_url = env_nonempty(environment, "VANTOREL_LLM_BASE_URL").value_or(settings.llm_base_url);
    config.chat_model = env_nonempty(environment, "VANTOREL_LLM_CHAT_MODEL").value_or(settings.llm_model);

    config.api_key = api_key_from_environment(environment);
    if (!config.api_key) config.api_key = api_key_from_keyring(keyring);
    if (!config.api_key) {
        // Left in the record only when the keyring refused it during the migration.
        config.api_key = non_blank_key(settings.llm_api_key.view());
        config.api_key_unstored = config.api_key.has_value();
    }
    // The local provider runs only the catalogue's assistant packs; any other name selects the
    // default pack.
    if (config.provider == LlmProvider::MlxLocal && !config.mlx_pack_id()) config.chat_model.clear();
    return config;
}

}  // namespace vantorel::daemon
