// The settings' state over the fixture's own runtime, vault and keyring, with a recording that
// stays idle.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "vantorel/daemon/testing/runtime_fixture.hpp"
#include "vantorel/daemon/runtime/async_vault.hpp"
#include "vantorel/daemon/settings/settings_state.hpp"

namespace vantorel::daemon::testing {

// A capture that never runs: its audio preference is a value, and restarts and exclusion lists
// have nothing to reach.
class IdleRecording final : public RecordingControls {
public:
    [[nodiscard]] bool record_audio() const override { return record_audio_; }
    void set_record_audio(bool record_audio) override { record_audio_ = record_audio; }
    asio::awaitable<std::optional<std::string>> restart() override { co_return std::nullopt; }
    asio::awaitable<void> push_audio_exclusions() override { co_return; }

private:
    std::atomic<bool> record_audio_{true};
};

class SettingsFixture : public RuntimeFixture {
protected:
    SettingsFixture()
        : async_vault(vault, blocking.get_executor()),
          async_keyring(keyring, blocking.get_executor()),
          state(new SettingsState{.data_dir = settings_dir,
                                  .capture_interval = capture_interval,
                                  .catalogue = catalogue,
                                  .vault = async_vault,
                                  .keyring = async_keyring,
                                  .llm_config = {},
                                  .recording = recording}) {
        state->languages.set(UiLanguages{"auto", "auto"});
    }
    ~SettingsFixture() override { stop_runtime(); }

    std::filesystem::path settings_dir = data_dir();
    std::chrono::seconds capture_interval{10};
    models::Catalogue catalogue;
    std::shared_ptr<IdleRecording> recording = std::make_shared<IdleRecording>();
    AsyncVault async_vault;
    AsyncKeyring async_keyring;
    SharedSettingsState state;
};

}  // namespace vantorel::daemon::testing
