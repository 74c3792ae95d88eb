#include "vantorel/daemon/settings/settings_reply.hpp"

#include <utility>

#include "vantorel/daemon/settings/settings_state.hpp"
#include "vantorel/models/catalogue.hpp"
#include "vantorel/models/pack_inspection.hpp"
#include "vantorel/protocol/languages.hpp"

namespace vantorel::daemon {
namespace {

protocol::AppSettings settings_from(LiveSettings live, const models::Catalogue& catalogue) {
    protocol::AppSettings settings;
    settings.data_dir = std::move(live.data_dir);
    settings.model_dir = models::display_path(catalogue.model_directory());
    settings.record_audio = live.record_audio;
    settings.capture_interval_seconds = live.capture_interval_seconds;
    settings.storage_limit_bytes = live.storage_limit_bytes;
    settings.exclusion_rules = std::move(live.exclusion_rules);
    for (const auto id : common::protected_application_ids()) settings.protected_bundle_ids.emplace_back(id);
    settings.llm_provider = live.llm_provider;
    settings.llm_base_url = std::move(live.llm_base_url);
    settings.llm_model = std::move(live.llm_model);
    settings.llm_api_key_set = live.llm_api_key_set;
    settings.ui_language = std::move(live.ui_language);
    settings.summary_language = std::move(live.summary_language);
    settings.language_options = protocol::summary_language_options();
    settings.model_download_endpoint = std::move(live.model_download_endpoint);
    return settings;
}

}  // namespace

LiveSettings live_settings(SettingsState& state) {
    LiveSettings live;
    live.data_dir = models::display_path(state.data_dir);
    live.record_audio = state.recording->record_audio();
    live.capture_interval_seconds = static_cast<std::uint64_t>(state.capture_interval.count());
    live.storage_limit_bytes = state.vault.storage_limit_bytes();
    live.exclusion_rules = state.exclusion_rules.get();
    state.llm_config.with([&](const models::LlmRuntimeConfig& config) {
        live.llm_provider = config.provider;
        live.llm_base_url = config.base_url;
        live.llm_model = config.chat_model;
        live.llm_api_key_set = config.has_api_key();
    });
    state.languages.with([&](const UiLanguages& languages) {
        live.ui_language = languages.ui_language;
        live.summary_language = languages.summary_language;
    });
    live.model_download_endpoint = state.model_download_endpoint.get();
    return live;
}

protocol::AppSettings current_settings(SettingsState& state) {
    return settings_from(live_settings(state), state.catalogue);
}

protocol::Response SettingsReplyCache::reply(SettingsState& state) {
    LiveSettings live = live_settings(state);
    {
        common::LockGuard lock(mutex_);
        if (kept_ && kept_->live == live) return protocol::Response::success_written(kept_->data);
    }
    const auto fresh = protocol::Response::success(settings_from(live, state.catalogue));
    if (!fresh.ok) return fresh;
    auto data = std::make_shared<const std::string>(protocol::to_compact_json(*fresh.data));
    auto kept = std::make_shared<const Kept>(Kept{.live = std::move(live), .data = data});
    {
        common::LockGuard lock(mutex_);
        kept_ = std::move(kept);
    }
    return protocol::Response::success_written(std::move(data));
}

protocol::Response settings_reply(SharedSettingsState state) {
    return state->reply_cache.reply(*state);
}

}  // namespace vantorel::daemon
