// The `settings` reply. current_settings builds the record from the live daemon state;
// SettingsReplyCache keeps the reply in its written form for as long as the values it shows stay
// the same, so the reply of about 2 KB is not converted and written afresh for every request.
// Threading: safe from any thread. Each live value is read under its owner's own lock, one at a
// time (as for every reader of the settings); the cache's lock is held only to look at or
// replace the kept reply.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vantorel/common/exclusion_rules.hpp"
#include "vantorel/common/mutex.hpp"
#include "vantorel/protocol/llm_provider.hpp"
#include "vantorel/protocol/response.hpp"
#include "vantorel/protocol/settings_records.hpp"

namespace vantorel::daemon {

struct SettingsState;
// The settings' state by shared pointer, as its handlers take it (settings_state.hpp holds it).
using SharedSettingsState = std::shared_ptr<SettingsState>;

// The values of the reply that can change while the daemon runs, as the reply shows them. The
// model directory (the catalogue's, from the Environment the daemon read at start), the protected
// identifiers and the language options are fixed for the daemon's life.
struct LiveSettings {
    std::string data_dir;
    bool record_audio = false;
    std::uint64_t capture_interval_seconds = 0;
    std::uint64_t storage_limit_bytes = 0;
    common::ExclusionRules exclusion_rules;
    protocol::LlmProvider llm_provider;
    std::string llm_base_url;
    std::string llm_model;
    bool llm_api_key_set = false;
    std::string ui_language;
    std::string summary_language;
    std::string model_download_endpoint;

    bool operator==(const LiveSettings&) const = default;
};

[[nodiscard]] LiveSettings live_settings(SettingsState& state);

// The whole record: the live values with the fixed ones.
[[nodiscard]] protocol::AppSettings current_settings(SettingsState& state);

class SettingsReplyCache {
public:
    // The reply to `settings`: the kept one while the live values read as they did when it was
    // written, else a fresh one, which is kept in turn.
    [[nodiscard]] protocol::Response reply(SettingsState& state);

private:
    struct Kept {
        LiveSettings live;
        std::shared_ptr<const std::string> data;  // compact JSON of the whole record
    };

    common::Mutex mutex_;
    std::shared_ptr<const Kept> kept_ GUARDED_BY(mutex_);
};

// The reply to `settings`, through the state's kept one.
[[nodiscard]] protocol::Response settings_reply(SharedSettingsState state);

}  // namespace vantorel::daemon
