#include "vantorel/daemon/app_state.hpp"

#include <limits>

#include "vantorel/daemon/capture/memory_episodes.hpp"
#include "vantorel/daemon/capture/recording_runtime.hpp"
#include "vantorel/daemon/models/ready_model.hpp"
#include "vantorel/daemon/runtime/state_view.hpp"

namespace vantorel::daemon {
namespace {

class CaptureRecordingControls final : public RecordingControls {
public:
    explicit CaptureRecordingControls(SharedCaptureState capture) : capture_(std::move(capture)) {}

    [[nodiscard]] bool record_audio() const override { return capture_->capture->record_audio(); }
    void set_record_audio(bool record_audio) override { capture_->capture->set_record_audio(record_audio); }
    asio::awaitable<std::optional<std::string>> restart() override { return restart_capture_runtime(capture_); }
    asio::awaitable<void> push_audio_exclusions() override { return daemon::push_audio_exclusions(*capture_); }

private:
    // The capture's own view, so the controls stay sound when kept apart from the settings' one.
    SharedCaptureState capture_;
};

class CaptureMemoryEpisode final : public MemoryEpisodeFlush {
public:
    explicit CaptureMemoryEpisode(SharedCaptureState capture) : capture_(std::move(capture)) {}

    asio::awaitable<void> flush() override { return flush_memory_episode(*capture_); }

private:
    SharedCaptureState capture_;
};

class ConfiguredLanguageModel final : public LanguageModelReadiness {
public:
    explicit ConfiguredLanguageModel(SharedModelsState models) : models_(std::move(models)) {}

    asio::awaitable<bool> ensure_ready() override { return ensure_remote_llm_model(*models_); }

private:
    SharedModelsState models_;
};

}  // namespace

std::int64_t AppState::capture_interval_ms() const noexcept {
    const auto seconds = capture_interval.count();
    if (seconds < 0 || seconds > std::numeric_limits<std::int64_t>::max() / 1000) return 10000;
    return static_cast<std::int64_t>(seconds) * 1000;
}

SharedCaptureState capture_state(const SharedState& state) {
    return share_view(state, CaptureState{.blocking = state->blocking,
                                          .vault = state->vault,
                                          .queue = state->queue,
                                          .data_dir = state->data_dir,
                                          .runtime = state->runtime,
                                          .shutdown = state->shutdown,
                                          .asr_wake = state->asr_wake,
                                          .capture = state->capture,
                                          .staging = state->staging,
                                          .recording = state->recording,
                                          .helper_runs = state->helper_runs,
                                          .staged_in_use = state->staged_in_use,
                                          .disk_space_problem = state->disk_space_problem,
                                          .capture_in_flight = state->capture_in_flight,
                                          .capture_paused = state->capture_paused,
                                          .last_capture_ms = state->last_capture_ms,
                                          .recording_active = state->recording_active,
                                          .capture_interval = state->capture_interval,
                                          .excluded_bundle_ids = state->excluded_bundle_ids,
                                          .excluded_domains = state->excluded_domains,
                                          .memory = state->memory});
}

SharedIndexingState indexing_state(const SharedState& state) {
    return share_view(state, IndexingState{.blocking = state->blocking,
                                           .vault = state->vault,
                                           .queue = state->queue,
                                           .shutdown = state->shutdown,
                                           .asr_wake = state->asr_wake,
                                           .staging_dir = state->staging_dir(),
                                           .model_worker = state->helpers.model_worker});
}

SharedSettingsState settings_state(const SharedState& state) {
    return share_view(state,
                      SettingsState{.data_dir = state->data_dir,
                                    .capture_interval = state->capture_interval,
                                    .vault = state->vault,
                                    .keyring = state->keyring,
                                    .excluded_bundle_ids = state->excluded_bundle_ids,
                                    .excluded_domains = state->excluded_domains,
                                    .model_download_endpoint = state->model_download_endpoint,
                                    .languages = state->languages,
                                    .llm_config = state->llm_config,
                                    .recording = std::make_shared<CaptureRecordingControls>(capture_state(state))});
}

SharedRecallState recall_state(const SharedState& state) {
    return share_view(state,
                      RecallState{.vault = state->vault,
                                  .queue = state->queue,
                                  .memory_episode = std::make_shared<CaptureMemoryEpisode>(capture_state(state))});
}

SharedModelsState models_state(const SharedState& state) {
    return share_view(state, ModelsState{.blocking = state->blocking,
                                         .vault = state->vault,
                                         .queue = state->queue,
                                         .asr_wake = state->asr_wake,
                                         .llm_config = state->llm_config,
                                         .downloads = state->downloads,
                                         .mlx_adapters = state->mlx_adapters,
                                         .settings = settings_state(state),
                                         .model_worker = state->helpers.model_worker});
}

SharedAssistantState assistant_state(const SharedState& state) {
    return share_view(state, AssistantState{.vault = state->vault,
                                            .queue = state->queue,
                                            .llm_token_sink = state->llm_token_sink,
                                            .live_turns = state->live_turns,
                                            .recall = recall_state(state),
                                            .models = models_state(state)});
}

SharedSummariesState summaries_state(const SharedState& state) {
    return share_view(state,
                      SummariesState{.blocking = state->blocking,
                                     .vault = state->vault,
                                     .queue = state->queue,
                                     .shutdown = state->shutdown,
                                     .capture_interval_ms = state->capture_interval_ms(),
                                     .languages = state->languages,
                                     .language_model = std::make_shared<ConfiguredLanguageModel>(models_state(state))});
}

}  // namespace vantorel::daemon
