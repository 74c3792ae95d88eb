// AppState: the daemon's shared state. Start-up builds exactly one, shares it by reference
// counting with every connection task and background task, and never rebuilds it. It holds the
// services every feature uses and composes the features' own states, each by value.
// Threading: members are safe to use from any thread through their own locks and atomics;
// a member behind a plain mutex (Guarded) is never locked across a suspension point, and no
// two of those locks are held together. The four capture cells are counted separately so the
// capture loop and the packer thread can hold them without the whole state.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include <asio/any_io_executor.hpp>

#include "vantorel/daemon/assistant/assistant_state.hpp"
#include "vantorel/daemon/capture/capture_state.hpp"
#include "vantorel/daemon/connection_services.hpp"
#include "vantorel/daemon/indexing/indexing_state.hpp"
#include "vantorel/daemon/models/models_state.hpp"
#include "vantorel/daemon/packing/packing_state.hpp"
#include "vantorel/daemon/recall/recall_state.hpp"
#include "vantorel/daemon/runtime/async_vault.hpp"
#include "vantorel/daemon/runtime/blocking_work.hpp"
#include "vantorel/daemon/runtime/data_dir_layout.hpp"
#include "vantorel/daemon/runtime/environment.hpp"
#include "vantorel/daemon/runtime/watch_flag.hpp"
#include "vantorel/daemon/settings/settings_state.hpp"
#include "vantorel/daemon/summaries/summaries_state.hpp"
#include "vantorel/keychain/secret_store.hpp"
#include "vantorel/models/catalogue.hpp"
#include "vantorel/models/model_queue.hpp"
#include "vantorel/models/shared_llm_config.hpp"
#include "vantorel/store/core/vault.hpp"

namespace vantorel::daemon {

struct AppState : std::enable_shared_from_this<AppState> {
    // The pool that runs blocking work (run_blocking); owned by the runtime.
    BlockingExecutor blocking;

    AsyncVault vault;
    // Where the remote-model API key is kept; the session keyring in the program.
    AsyncKeyring keyring;
    // Every model job (OCR, speech, embedding, language model) goes through this queue.
    models::ModelQueue queue;
    std::filesystem::path data_dir;
    // The runtime that runs the session tasks (capture ticker, event consumer, OCR follow-ups).
    asio::any_io_executor runtime;
    // True once a stop was asked for (the `shutdown` request or a signal).
    WatchFlag shutdown;

    HelperPaths helpers;
    std::chrono::seconds capture_interval{10};
    // The model packs, with the overrides the daemon's Environment gives.
    models::Catalogue catalogue;

    // The live settings, with the same language-model configuration the queue's router answers by.
    SettingsState settings;
    // The term frequencies and the speech sweeper, with the sweeper's wake-up.
    IndexingState indexing;
    // The capture backend and the recording, with what the status and the packer read of them.
    CaptureState capture;
    // The model replies: downloads, the kept assistant-pack workers, the streamed-text channels.
    ModelsState models;

    // The recall replies, with the memory episode flushed through the capture.
    RecallState recall;
    // Ask and the chat turns, with the running streamed turns.
    AssistantState assistant;
    // The slot summaries, with the language model made ready through the models.
    SummariesState summaries;
    // The video packer and its thread.
    PackingState packing;
    // What the control connections share (their lines' memory, the trims, the client-error log).
    ConnectionServices connections;

    AppState(BlockingExecutor blocking_pool, std::shared_ptr<store::Vault> opened_vault,
             keychain::SecretStore& secret_store, models::ModelQueue model_queue, models::SharedLlmConfig llm_config);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    [[nodiscard]] std::filesystem::path staging_dir() const { return capture_staging_dir(data_dir); }
};

using SharedState = std::shared_ptr<AppState>;

// The recording's and its ingestion's view of the state, which keeps the state alive while they
// hold it.
[[nodiscard]] SharedCaptureState capture_state(const SharedState& state);
// The indexing tasks' state, which keeps the whole state alive while they hold it.
[[nodiscard]] SharedIndexingState indexing_state(const SharedState& state);
// The settings' state, with the recording controlled through the capture runtime.
[[nodiscard]] SharedSettingsState settings_state(const SharedState& state);
// The recall replies' state, with the memory episode flushed through the capture feature.
[[nodiscard]] SharedRecallState recall_state(const SharedState& state);
// The model replies' state, with the settings where an adopted chat model is saved.
[[nodiscard]] SharedModelsState models_state(const SharedState& state);
// Ask's and the chat turns' state, with the recall's and the models' states beside it.
[[nodiscard]] SharedAssistantState assistant_state(const SharedState& state);
// The slot summaries' state, with the language model made ready by the models feature.
[[nodiscard]] SharedSummariesState summaries_state(const SharedState& state);
// The video packer's state.
[[nodiscard]] SharedPackingState packing_state(const SharedState& state);

}  // namespace vantorel::daemon
