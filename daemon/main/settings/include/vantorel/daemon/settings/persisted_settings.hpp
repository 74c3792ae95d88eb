// settings.json: the daemon's vault-side settings on disk. Start-up reads it once (and moves a
// legacy API key from it into the keyring); afterwards the live values the settings' view
// refers to are authoritative, and every change saves a whole record assembled from them. The
// API key is never written to the file; it lives in the language-model configuration and the
// keyring.
// Threading: safe from any thread; everything but save_live_settings blocks. The live saves are
// serialised under their state's save lock, from assembling the record to the rename, so a later
// save never writes an older snapshot over a newer one; save_persisted_settings is the start-up's,
// which saves before the settings' state exists and alone in the data directory the daemon holds.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "vantorel/common/exclusion_rules.hpp"
#include "vantorel/common/file_error.hpp"
#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/daemon/settings/settings_state.hpp"
#include "vantorel/keychain/secret_store.hpp"
#include "vantorel/models/llm_runtime_config.hpp"
#include "vantorel/protocol/llm_provider.hpp"
#include "vantorel/store/core/vault.hpp"

namespace vantorel::daemon {

inline constexpr std::string_view kSettingsFileName = "settings.json";
// Where a save writes before it renames the file into place.
inline constexpr std::string_view kSettingsTemporaryFileName = "settings.json.tmp";

// The smallest storage limit the daemon takes: retention deletes the oldest history until the
// vault fits, so a limit of a few bytes (a slip of the keyboard) would delete all of it. A limit
// below this, asked for or read from the file, is refused.
inline constexpr std::uint64_t kMinStorageLimitBytes = 1'000'000'000;

struct PersistedSettings {
    bool record_audio = true;
    std::uint64_t storage_limit_bytes = store::kDefaultStorageLimitBytes;
    common::ExclusionRules exclusion_rules;
    // The local assistant packs have no runtime on Linux: a new user's assistant is the local
    // Ollama endpoint, which the user can change.
    protocol::LlmProvider llm_provider = protocol::LlmProvider::Ollama;
    std::string llm_base_url = std::string(models::kOllamaDefaultBaseUrl);
    std::string llm_model;
    // Read from files of older builds, never written.
    common::SecureString llm_api_key;
    std::string ui_language = "auto";
    std::string summary_language = "auto";
    std::string model_download_endpoint;
};

using SettingsSaved = std::expected<void, common::FileError>;

// The record a file's text holds (an object, or an array of up to eleven values in key
// order), with the exclusion rules read as their stored form is and a storage limit below the smallest read as the
// default; nothing when the text is not a valid file.
[[nodiscard]] std::optional<PersistedSettings> parse_persisted_settings(std::string_view text);
// Pretty-printed with two spaces, ten keys in their fixed order, no final line feed.
[[nodiscard]] std::string serialize_persisted_settings(const PersistedSettings& settings);

// The file's record; the defaults when it is missing, unreadable or invalid. Writes nothing.
[[nodiscard]] PersistedSettings load_persisted_settings(const std::filesystem::path& data_dir);
// Replaces the file atomically with mode 0600 in the data directory, made 0700.
[[nodiscard]] SettingsSaved save_persisted_settings(const std::filesystem::path& data_dir,
                                                    const PersistedSettings& settings);

// Removes the temporary file a save killed part-way leaves ("settings.json.tmp") and the uniquely
// named ones (".settings.json.<id>.tmp") of earlier builds; returns how many went.
std::size_t remove_settings_leftovers(const std::filesystem::path& data_dir);

// Makes the record read at start-up, with the language-model configuration resolved from it, the
// live values.
void adopt_settings(SettingsState& state, const PersistedSettings& settings, models::LlmRuntimeConfig llm_config);
// The record of the live values (each copied under its own lock; the API key left out).
[[nodiscard]] PersistedSettings persisted_settings(SettingsState& state);
// Assembles and saves the live settings on the blocking pool. A key the keyring refused earlier
// is offered to it again first; a refusal is logged, never fails the save, and leaves the key in
// memory.
[[nodiscard]] asio::awaitable<SettingsSaved> save_live_settings(SettingsState& state);

// Moves a legacy key out of the record into the keyring, then rewrites the file without it.
// When the keyring refuses, the key stays in the record for this run and the file is left.
[[nodiscard]] PersistedSettings migrate_api_key_to_keychain(const std::filesystem::path& data_dir,
                                                            PersistedSettings settings, keychain::SecretStore& keyring);

}  // namespace vantorel::daemon
