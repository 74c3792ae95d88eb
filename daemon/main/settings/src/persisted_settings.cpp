#include "vantorel/daemon/runtime/daemon_log.hpp"
#include "vantorel/daemon/settings/persisted_settings.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vantorel/common/atomic_file_stream.hpp"
#include "vantorel/common/mutex.hpp"
#include "vantorel/common/private_dir.hpp"
#include "vantorel/common/strict_json.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/store/core/vault_keys.hpp"

namespace vantorel::daemon {
namespace {

using common::SecureString;
using models::LlmRuntimeConfig;
using nlohmann::json;
using protocol::LlmProvider;

// Keys in the order of the array form; the file's own order leaves out the API key.
constexpr std::array<std::string_view, 11> kArrayKeyOrder = {
    "record_audio",
    "storage_limit_bytes",
    "excluded_bundle_ids",
    "excluded_domains",
    "llm_provider",
    "llm_base_url",
    "llm_model",
    "llm_api_key",
    "ui_language",
    "summary_language",
    "model_download_endpoint",
};

bool read_string_list(json& value, std::vector<std::string>& out) {
    if (!value.is_array()) return false;
    std::vector<std::string> list;
    for (auto& entry : value) {
        if (!entry.is_string()) return false;
        list.push_back(std::move(entry.get_ref<std::string&>()));
    }
    out = std::move(list);
    return true;
}

bool read_string(json& value, std::string& out) {
    if (!value.is_string()) return false;
    out = std::move(value.get_ref<std::string&>());
    return true;
}

// False when the value has the wrong JSON type, which makes the whole file invalid.
bool read_field(std::string_view key, json& value, PersistedSettings& settings) {
    if (key == "record_audio") {
        if (!value.is_boolean()) return false;
        settings.record_audio = value.get<bool>();
        return true;
    }
    if (key == "storage_limit_bytes") {
        if (!value.is_number_unsigned()) return false;
        const auto limit = value.get<std::uint64_t>();
        if (limit >= kMinStorageLimitBytes) {
            settings.storage_limit_bytes = limit;
        } else {
            // Opening the vault with it would delete nearly all history at once.
            daemon_log().log("settings.json: storage limit of {} bytes is below the smallest, {}; using {}", limit,
                             kMinStorageLimitBytes, settings.storage_limit_bytes);
        }
        return true;
    }
    for (const auto kind : common::kExclusionKinds) {
        if (key != common::stored_key(kind)) continue;
        std::vector<std::string> list;
        if (!read_string_list(value, list)) return false;
        settings.exclusion_rules.take_stored(kind, std::move(list));
        return true;
    }
    if (key == "llm_provider") {
        if (!value.is_string()) return false;
        settings.llm_provider = LlmProvider::from_json_name(value.get_ref<const std::string&>());
        return true;
    }
    if (key == "llm_base_url") return read_string(value, settings.llm_base_url);
    if (key == "llm_model") return read_string(value, settings.llm_model);
    if (key == "llm_api_key") {
        if (!value.is_string()) return false;
        // take_from wipes the parsed copy, so the key is left only in the wiped buffer.
        settings.llm_api_key = SecureString::take_from(value.get_ref<std::string&>());
        return true;
    }
    if (key == "ui_language") return read_string(value, settings.ui_language);
    if (key == "summary_language") return read_string(value, settings.summary_language);
    if (key == "model_download_endpoint") return read_string(value, settings.model_download_endpoint);
    return true;
}

// Wipes every string of the document, since a legacy file may have held the API key anywhere.
void wipe_strings(json& value) {
    if (value.is_string()) {
        (void)SecureString::take_from(value.get_ref<std::string&>());
    } else if (value.is_structured()) {
        for (auto& child : value) wipe_strings(child);
    }
}

std::optional<PersistedSettings> read_document(json& document) {
    PersistedSettings settings;
    if (document.is_object()) {
        for (auto& [key, value] : document.items()) {
            if (!read_field(key, value, settings)) return std::nullopt;
        }
    } else if (document.is_array()) {
        if (document.size() > kArrayKeyOrder.size()) return std::nullopt;
        for (std::size_t i = 0; i < document.size(); ++i) {
            if (!read_field(kArrayKeyOrder[i], document[i], settings)) return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    return settings;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

common::FileError settings_file_error(int error, std::string_view what, const std::filesystem::path& path) {
    return common::FileError{std::error_code(error, std::generic_category()),
                             fmt::format("{} {}: {}", what, path.string(), std::strerror(error))};
}

// Saves are serialised under the settings' save lock, and one daemon holds the data directory, so one fixed
// temporary name serves every save and a save cut short by a crash leaves at most that one file,
// which the next save replaces.
SettingsSaved replace_settings_file(const std::filesystem::path& data_dir, std::string_view text) {
    const auto temporary = data_dir / kSettingsTemporaryFileName;
    // Whatever a crash left there, a symbolic link included, is dropped rather than written through.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(settings_file_error(errno, "could not remove", temporary));
    }
    auto stream = common::AtomicFileStream::create(data_dir / kSettingsFileName, temporary, 0600);
    if (!stream) return std::unexpected(stream.error());
    if (auto written = stream->write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        !written)
        return written;
    return stream->commit();
}

SettingsSaved write_settings_file(const std::filesystem::path& data_dir, const PersistedSettings& settings) {
    if (auto ensured = common::ensure_private_directory(data_dir); !ensured) {
        return std::unexpected(ensured.error());
    }
    return replace_settings_file(data_dir, serialize_persisted_settings(settings));
}

// Offers a key the keyring refused before to it again; the key stays in memory either way.
void retry_unstored_api_key(SettingsState& state, keychain::SecretStore& keyring) {
    auto pending = state.llm_config.with([](LlmRuntimeConfig& config) -> std::optional<SecureString> {
        if (!config.api_key_unstored || !config.api_key) return std::nullopt;
        return SecureString(config.api_key->view());
    });
    if (!pending) return;
    auto stored = store::store_secret(keyring, store::kLlmApiKeyAccount, pending->view());
    if (!stored) {
        daemon_log().log("the assistant API key is kept in memory only for this run: the keyring refused it: {}",
                         stored.error().text());
        return;
    }
    state.llm_config.with([&](LlmRuntimeConfig& config) {
        if (config.api_key && config.api_key->view() == pending->view()) config.api_key_unstored = false;
    });
}

}  // namespace

std::size_t remove_settings_leftovers(const std::filesystem::path& data_dir) {
    namespace fs = std::filesystem;
    constexpr std::string_view prefix = ".settings.json.";
    constexpr std::string_view suffix = ".tmp";
    std::size_t removed = 0;
    std::error_code error;
    // A save cut short leaves its one temporary file; the settings themselves are whole.
    if (::unlink((data_dir / kSettingsTemporaryFileName).c_str()) == 0) ++removed;
    for (fs::directory_iterator entries(data_dir, error), end; !error && entries != end; entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
            continue;
        std::error_code ignored;
        if (fs::remove(entries->path(), ignored)) ++removed;
    }
    return removed;
}

std::optional<PersistedSettings> parse_persisted_settings(std::string_view text) {
    auto document = common::read_json_document(text);
    if (!document) return std::nullopt;
    auto settings = read_document(*document);
    wipe_strings(*document);
    return settings;
}

std::string serialize_persisted_settings(const PersistedSettings& settings) {
    nlohmann::ordered_json record;
    record["record_audio"] = settings.record_audio;
    record["storage_limit_bytes"] = settings.storage_limit_bytes;
    for (const auto kind : common::kExclusionKinds) {
        record[std::string(common::stored_key(kind))] = settings.exclusion_rules.of(kind);
    }
    record["llm_provider"] = std::string(settings.llm_provider.wire_name());
    record["llm_base_url"] = settings.llm_base_url;
    record["llm_model"] = settings.llm_model;
    record["ui_language"] = settings.ui_language;
    record["summary_language"] = settings.summary_language;
    record["model_download_endpoint"] = settings.model_download_endpoint;
    return record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

PersistedSettings load_persisted_settings(const std::filesystem::path& data_dir) {
    auto text = read_whole_file(data_dir / kSettingsFileName);
    if (!text) return {};
    auto settings = parse_persisted_settings(*text);
    (void)SecureString::take_from(*text);
    if (!settings) return {};
    return std::move(*settings);
}

SettingsSaved save_persisted_settings(const std::filesystem::path& data_dir, const PersistedSettings& settings) {
    return write_settings_file(data_dir, settings);
}

void adopt_settings(SettingsState& state, const PersistedSettings& settings, LlmRuntimeConfig llm_config) {
    state.exclusion_rules.set(settings.exclusion_rules);
    state.model_download_endpoint.set(settings.model_download_endpoint);
    state.languages.set(UiLanguages{settings.ui_language, settings.summary_language});
    state.llm_config.set(std::move(llm_config));
}

PersistedSettings persisted_settings(SettingsState& state) {
    PersistedSettings settings;
    settings.record_audio = state.recording->record_audio();
    settings.storage_limit_bytes = state.storage_limit_applying.get().value_or(state.vault.storage_limit_bytes());
    settings.exclusion_rules = state.exclusion_rules.get();
    settings.model_download_endpoint = state.model_download_endpoint.get();
    auto languages = state.languages.get();
    settings.ui_language = std::move(languages.ui_language);
    settings.summary_language = std::move(languages.summary_language);
    state.llm_config.with([&](const LlmRuntimeConfig& config) {
        settings.llm_provider = config.provider;
        settings.llm_base_url = config.base_url;
        settings.llm_model = config.chat_model;
    });
    return settings;
}

asio::awaitable<SettingsSaved> save_live_settings(SettingsState& state) {
    auto job = [&state](keychain::SecretStore& keyring) {
        const common::LockGuard lock(state.save_lock);
        retry_unstored_api_key(state, keyring);
        return write_settings_file(state.data_dir, persisted_settings(state));
    };
    co_return co_await state.keyring.run(std::move(job));
}

PersistedSettings migrate_api_key_to_keychain(const std::filesystem::path& data_dir, PersistedSettings settings,
                                              keychain::SecretStore& keyring) {
    SecureString key = std::move(settings.llm_api_key);
    settings.llm_api_key = SecureString();
    const auto trimmed = common::trim_white_space(key.view());
    if (trimmed.empty()) return settings;

    auto stored = store::store_secret(keyring, store::kLlmApiKeyAccount, trimmed);
    if (!stored) {
        daemon_log().log("could not move the assistant API key into the keyring: {}", stored.error().text());
        settings.llm_api_key = SecureString(trimmed);
        return settings;
    }
    if (auto saved = save_persisted_settings(data_dir, settings); !saved) {
        daemon_log().log("could not rewrite settings.json without the API key: {}", saved.error().text());
    }
    return settings;
}

}  // namespace vantorel::daemon
