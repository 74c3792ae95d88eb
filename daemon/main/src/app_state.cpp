#include "vantorel/daemon/app_state.hpp"

#include "vantorel/daemon/capture/memory_episodes.hpp"
#include "vantorel/daemon/capture/recording_runtime.hpp"
#include "vantorel/daemon/models/ready_model.hpp"

namespace vantorel::daemon {
namespace {

class ConfiguredLanguageModel final : public LanguageModelReadiness {
public:
    explicit ConfiguredLanguageModel(ModelsState& models) : models_(models) {}

    asio::awaitable<bool> ensure_ready() override { return ensure_remote_llm_model(models_); }

private:
    // The models kept beside the summaries' state in the same state.
    ModelsState& models_;
};

// A clearing also forgets why the slots of its range have no summary: an assistant's error can
// quote what it was sent.
class ForgetWhySlotsHaveNoSummary final : public ClearingHook {
public:
    explicit ForgetWhySlotsHaveNoSummary(std::shared_ptr<UnsummarisedSlots> unsummarised)
        : unsummarised_(std::move(unsummarised)) {}

    void forget_from(std::int64_t from_ms) override { unsummarised_->forget_from(from_ms); }

private:
    std::shared_ptr<UnsummarisedSlots> unsummarised_;
};

}  // namespace

AppState::AppState(BlockingExecutor blocking_pool, std::shared_ptr<store::Vault> opened_vault,
                   keychain::SecretStore& secret_store, models::ModelQueue model_queue,
                   models::SharedLlmConfig llm_config)
    : blocking(blocking_pool),
      vault(std::move(opened_vault), blocking_pool),
      keyring(secret_store, blocking_pool),
      queue(std::move(model_queue)),
      settings{.data_dir = data_dir,
               .capture_interval = capture_interval,
               .catalogue = catalogue,
               .vault = vault,
               .keyring = keyring,
               .llm_config = std::move(llm_config),
               .recording =
                   std::make_shared<CaptureRecordingControls>([this] { return capture_state(shared_from_this()); })},
      indexing{.blocking = blocking,
               .vault = vault,
               .queue = queue,
               .shutdown = shutdown,
               .data_dir = data_dir,
               .model_worker = helpers.model_worker},
      capture{.blocking = blocking,
              .vault = vault,
              .queue = queue,
              .data_dir = data_dir,
              .runtime = runtime,
              .shutdown = shutdown,
              .asr_wake = indexing.asr_wake,
              .embeddings_log = indexing.embeddings_log,
              .capture_interval = capture_interval,
              .exclusion_rules = settings.exclusion_rules},
      models{.blocking = blocking,
             .vault = vault,
             .queue = queue,
             .asr_wake = indexing.asr_wake,
             .asr_backlog_log = indexing.asr_backlog_log,
             .llm_config = settings.llm_config,
             .settings = settings,
             .model_worker = helpers.model_worker,
             .catalogue = catalogue},
      recall{.vault = vault, .queue = queue, .memory_episode = std::make_shared<CaptureMemoryEpisode>(capture)},
      assistant{
          .vault = vault, .queue = queue, .llm_token_sink = models.llm_token_sink, .recall = recall, .models = models},
      summaries{.blocking = blocking,
                .vault = vault,
                .queue = queue,
                .shutdown = shutdown,
                .capture_interval = capture_interval,
                .languages = settings.languages,
                .language_model = std::make_shared<ConfiguredLanguageModel>(models)},
      packing{.vault = vault} {
    recall.clearing_hook = std::make_shared<ForgetWhySlotsHaveNoSummary>(summaries.unsummarised);
}

SharedCaptureState capture_state(const SharedState& state) {
    return {state, &state->capture};
}

SharedIndexingState indexing_state(const SharedState& state) {
    return {state, &state->indexing};
}

SharedSettingsState settings_state(const SharedState& state) {
    return {state, &state->settings};
}

SharedRecallState recall_state(const SharedState& state) {
    return {state, &state->recall};
}

SharedModelsState models_state(const SharedState& state) {
    return {state, &state->models};
}

SharedAssistantState assistant_state(const SharedState& state) {
    return {state, &state->assistant};
}

SharedSummariesState summaries_state(const SharedState& state) {
    return {state, &state->summaries};
}

SharedPackingState packing_state(const SharedState& state) {
    return {state, &state->packing};
}

}  // namespace vantorel::daemon
