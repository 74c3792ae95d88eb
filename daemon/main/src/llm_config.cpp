#include "vantorel/daemon/llm_config.hpp"
#include "vantorel/daemon/daemon_log.hpp"

#include <algorithm>
#include <cstdio>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <fmt/format.h>

#include "vantorel/common/utf8.hpp"
#include "vantorel/daemon/environment.hpp"
#include "vantorel/daemon/persisted_settings.hpp"
#include "vantorel/store/vault_keys.hpp"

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

std::optional<SecureString> api_key_from_environment() {
    auto value = env_nonempty("VANTOREL_LLM_API_KEY");
    if (!value) return std::nullopt;
    return SecureString::take_from(*value);
}

std::optional<SecureString> api_key_from_keyring(keychain::SecretStore& keyring) {
    auto stored = store::load_secret(keyring, store::llm_api_key_account);
    if (!stored) {
        daemon_log().log("could not read the assistant API key from the keyring: {}", stored.error().text());
        return std::nullopt;
    }
    if (!*stored) return std::nullopt;
    return non_blank_key((*stored)->view());
}

std::string ascii_lowercase(std::string_view text) {
    std::string lowered(text);
    std::ranges::transform(lowered, lowered.begin(),
                           [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return lowered;
}

bool is_this_computer(const std::string& host) {
    if (host == "localhost" || host.ends_with(".localhost")) return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string incomplete_url(std::string_view url) {
    return fmt::format("`{}` is not a full endpoint URL; include a scheme and host, such as https://api.example.com/v1",
                       url);
}

}  // namespace

LlmRuntimeConfig resolve_llm_config(const PersistedSettings& settings, keychain::SecretStore& keyring) {
    LlmRuntimeConfig config;
    const auto provider = env_nonempty("VANTOREL_LLM_PROVIDER").and_then([](const std::string& name) {
        return LlmProvider::parse(name);
    });
    config.provider = provider.value_or(settings.llm_provider);
    config.base_url = env_nonempty("VANTOREL_LLM_BASE_URL").value_or(settings.llm_base_url);
    config.chat_model = env_nonempty("VANTOREL_LLM_CHAT_MODEL").value_or(settings.llm_model);

    config.api_key = api_key_from_environment();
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

std::optional<std::string> origin_refusal(std::string_view url) {
    auto trimmed = trim_white_space(url);
    while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    const auto separator = trimmed.find("://");
    if (separator == std::string_view::npos) return incomplete_url(trimmed);

    const std::string scheme = ascii_lowercase(trim_white_space(trimmed.substr(0, separator)));
    const auto rest = trimmed.substr(separator + 3);
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view host_text;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return incomplete_url(trimmed);
        host_text = authority.substr(1, close - 1);
    } else {
        host_text = authority.substr(0, authority.find(':'));
    }
    host_text = trim_white_space(host_text);
    while (host_text.ends_with('.')) host_text.remove_suffix(1);
    const std::string host = ascii_lowercase(host_text);

    if (host.empty() || scheme.empty()) return incomplete_url(trimmed);
    if (scheme == "https") return std::nullopt;
    if (scheme == "http") {
        if (is_this_computer(host)) return std::nullopt;
        return fmt::format("`{}` needs https://; plain http is only accepted for an endpoint on this computer", host);
    }
    return fmt::format("`{}://` is not a supported endpoint scheme; use https://", scheme);
}

}  // namespace vantorel::daemon
