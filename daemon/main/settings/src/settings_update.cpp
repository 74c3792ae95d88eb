#include "vantorel/daemon/settings/settings_update.hpp"

#include "vantorel/daemon/runtime/daemon_log.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "vantorel/common/byte_count.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/daemon/settings/persisted_settings.hpp"
#include "vantorel/daemon/settings/settings_reply.hpp"
#include "vantorel/models/endpoint_url.hpp"
#include "vantorel/store/core/vault_keys.hpp"

namespace vantorel::daemon {
namespace {

using common::SecureString;
using common::trim_white_space;
using models::LlmRuntimeConfig;
using protocol::Response;
using Changes = protocol::Request::UpdateSettings;

std::string without_trailing_slashes(std::string_view text) {
    text = trim_white_space(text);
    while (text.ends_with('/')) text.remove_suffix(1);
    return std::string(text);
}

asio::awaitable<std::optional<Response>> save_or_fail(SettingsState& state, std::string_view failure_prefix) {
    auto saved = co_await save_live_settings(state);
    if (saved) co_return std::nullopt;
    co_return Response::failure(fmt::format("{}{}", failure_prefix, saved.error().text()));
}

asio::awaitable<std::optional<Response>> apply_download_endpoint(SettingsState& state, const std::string& requested) {
    auto endpoint = without_trailing_slashes(requested);
    if (!endpoint.empty()) {
        if (auto verdict = models::check_origin(endpoint); !verdict)
            co_return Response::failure(verdict.error().text());
    }
    state.model_download_endpoint.set(std::move(endpoint));
    co_return co_await save_or_fail(state, "could not save the download endpoint: ");
}

asio::awaitable<void> apply_languages(SettingsState& state, const Changes& changes) {
    state.languages.with([&](UiLanguages& languages) {
        if (changes.ui_language) languages.ui_language = *changes.ui_language;
        if (changes.summary_language) languages.summary_language = *changes.summary_language;
    });
    // The languages are cosmetic; a failed save is caught up by the next one.
    (void)co_await save_live_settings(state);
}

asio::awaitable<std::optional<Response>> apply_storage_limit(SettingsState& state, std::uint64_t limit) {
    const auto change = co_await state.storage_limit_change.lock();
    state.storage_limit_applying.set(limit);
    auto saved = co_await save_live_settings(state);
    if (!saved) {
        state.storage_limit_applying.set(std::nullopt);
        // A save of another setting made meanwhile may have kept the refused limit.
        (void)co_await save_live_settings(state);
        co_return Response::failure(fmt::format("could not save storage limit: {}", saved.error().text()));
    }
    // A smaller limit can delete many moments at once: the pass runs on the blocking pool.
    auto apply = [limit](store::Vault& vault) { return vault.retention().set_storage_limit_bytes(limit); };
    auto applied = co_await state.vault.run(std::move(apply));
    state.storage_limit_applying.set(std::nullopt);
    if (!applied) {
        // The vault keeps the limit it had, which the file is given back.
        if (auto restored = co_await save_live_settings(state); !restored) {
            daemon_log().log("settings.json keeps a storage limit that could not be applied: {}",
                             restored.error().text());
        }
        co_return Response::failure(fmt::format("could not apply storage limit: {}", applied.error().text()));
    }
    co_return std::nullopt;
}

asio::awaitable<std::optional<Response>> apply_record_audio(SettingsState& state, bool record_audio) {
    const bool previous = state.recording->record_audio();
    state.recording->set_record_audio(record_audio);
    if (auto saved = co_await save_live_settings(state); !saved) {
        state.recording->set_record_audio(previous);
        co_return Response::failure(fmt::format("could not save settings: {}", saved.error().text()));
    }
    if (previous == record_audio) co_return std::nullopt;
    if (auto failure = co_await state.recording->restart()) {
        co_return Response::failure(fmt::format("audio preference saved, but capture could not restart: {}", *failure));
    }
    co_return std::nullopt;
}

// The helper mutes the excluded applications' audio, so it hears of every change to them.
asio::awaitable<std::optional<Response>> apply_exclusions(SettingsState& state, common::ExclusionKind kind,
                                                          const std::vector<std::string>& entries) {
    state.exclusion_rules.with([&](common::ExclusionRules& rules) { rules.replace(kind, entries); });
    if (kind == common::ExclusionKind::Application) co_await state.recording->push_audio_exclusions();
    co_return co_await save_or_fail(state, "could not save settings: ");
}

bool changes_language_model(const Changes& changes) {
    return changes.llm_provider || changes.llm_base_url || changes.llm_model || changes.llm_api_key;
}

// The keyring first: when it refuses, the configuration is left as it was.
asio::awaitable<std::optional<Response>> apply_language_model(SettingsState& state, const Changes& changes) {
    std::optional<std::string> base_url;
    if (changes.llm_base_url) {
        base_url = std::string(trim_white_space(*changes.llm_base_url));
        if (!base_url->empty()) {
            if (auto verdict = models::check_origin(*base_url); !verdict)
                co_return Response::failure(verdict.error().text());
        }
    }
    std::optional<SecureString> api_key;
    if (changes.llm_api_key) {
        const auto key = trim_white_space(changes.llm_api_key->view());
        auto keep = [key](keychain::SecretStore& keyring) {
            const auto account = store::kLlmApiKeyAccount;
            return key.empty() ? store::delete_secret(keyring, account) : store::store_secret(keyring, account, key);
        };
        auto stored = co_await state.keyring.run(std::move(keep));
        if (!stored) {
            co_return Response::failure(
                fmt::format("could not save the assistant API key to the keyring: {}", stored.error().text()));
        }
        if (!key.empty()) api_key = SecureString(key);
    }
    state.llm_config.with([&](LlmRuntimeConfig& config) {
        if (changes.llm_provider) config.provider = *changes.llm_provider;
        if (base_url) config.base_url = std::move(*base_url);
        if (changes.llm_model) config.chat_model = std::string(trim_white_space(*changes.llm_model));
        if (changes.llm_api_key) {
            config.api_key = std::move(api_key);
            config.api_key_unstored = false;
        }
    });
    co_return co_await save_or_fail(state, "could not save assistant settings: ");
}

}  // namespace

asio::awaitable<Response> update_settings(SharedSettingsState shared, Changes changes) {
    SettingsState& state = *shared;
    // Refused before any step, so the request changes nothing.
    if (changes.storage_limit_bytes && *changes.storage_limit_bytes < kMinStorageLimitBytes) {
        co_return Response::failure(fmt::format(
            "a storage limit of {} bytes would delete nearly all of your history; the smallest "
            "limit is {} ({} bytes)",
            *changes.storage_limit_bytes, common::format_byte_count(kMinStorageLimitBytes), kMinStorageLimitBytes));
    }
    if (changes.model_download_endpoint) {
        if (auto failed = co_await apply_download_endpoint(state, *changes.model_download_endpoint)) {
            co_return std::move(*failed);
        }
    }
    if (changes.ui_language || changes.summary_language) co_await apply_languages(state, changes);
    if (changes.storage_limit_bytes) {
        if (auto failed = co_await apply_storage_limit(state, *changes.storage_limit_bytes)) {
            co_return std::move(*failed);
        }
    }
    if (changes.record_audio) {
        if (auto failed = co_await apply_record_audio(state, *changes.record_audio)) co_return std::move(*failed);
    }
    for (const auto kind : common::kExclusionKinds) {
        const auto& entries = changes.exclusions.of(kind);
        if (!entries) continue;
        if (auto failed = co_await apply_exclusions(state, kind, *entries)) co_return std::move(*failed);
    }
    if (changes_language_model(changes)) {
        if (auto failed = co_await apply_language_model(state, changes)) co_return std::move(*failed);
    }
    co_return Response::success(current_settings(state));
}

}  // namespace vantorel::daemon
