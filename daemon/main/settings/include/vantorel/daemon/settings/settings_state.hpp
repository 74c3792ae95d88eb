// The settings feature's state: the live values it saves, owned here, with the `settings` reply
// kept for them; the daemon's data directory, capture interval, pack catalogue (for its model
// directory), vault and keyring it uses; and
// the recording, through the controls the capture feature gives it. The services are owned by
// the daemon's state (or a test's fixture), which outlives this state.
// Threading: each value behind its own lock; the data directory, the capture interval and the
// catalogue are fixed once the daemon serves.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "vantorel/common/async_mutex.hpp"
#include "vantorel/common/mutex.hpp"
#include "vantorel/common/exclusion_rules.hpp"
#include "vantorel/daemon/runtime/async_vault.hpp"
#include "vantorel/daemon/runtime/guarded.hpp"
#include "vantorel/daemon/settings/settings_reply.hpp"
#include "vantorel/models/catalogue.hpp"
#include "vantorel/models/shared_llm_config.hpp"

namespace vantorel::daemon {

struct UiLanguages {
    std::string ui_language;
    std::string summary_language;
};

// The recording as the settings change it.
class RecordingControls {
public:
    virtual ~RecordingControls() = default;
    [[nodiscard]] virtual bool record_audio() const = 0;
    virtual void set_record_audio(bool record_audio) = 0;
    // Restarts a running capture so that it records as now set; the failure text when it could
    // not. An idle capture is left alone.
    [[nodiscard]] virtual asio::awaitable<std::optional<std::string>> restart() = 0;
    // Hands the excluded applications to the running helper's audio capture.
    [[nodiscard]] virtual asio::awaitable<void> push_audio_exclusions() = 0;
};

struct SettingsState {
    const std::filesystem::path& data_dir;
    const std::chrono::seconds& capture_interval;
    const models::Catalogue& catalogue;
    AsyncVault& vault;
    // Where the remote-model API key is kept.
    AsyncKeyring& keyring;
    // A handle on the one configuration the language-model router answers by.
    models::SharedLlmConfig llm_config;
    std::shared_ptr<RecordingControls> recording;

    Guarded<common::ExclusionRules> exclusion_rules{};
    Guarded<std::string> model_download_endpoint{};
    Guarded<UiLanguages> languages{};
    // Held by a change of the storage limit from its save to its application, so that changes
    // made at once are saved and applied in one order.
    common::AsyncMutex storage_limit_change{};
    // The limit such a change is saving and applying: every save made meanwhile keeps it, where
    // the vault may still apply the one before.
    Guarded<std::optional<std::uint64_t>> storage_limit_applying{};
    // The `settings` reply as last written, kept while the values above read the same.
    SettingsReplyCache reply_cache{};
    // Held by every save of the file, from assembling the record to the rename: they share the one
    // temporary file, and a later save must not write an older snapshot over a newer one.
    common::Mutex save_lock{};
};

}  // namespace vantorel::daemon
