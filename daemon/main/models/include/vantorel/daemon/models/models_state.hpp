// What the model replies use of the daemon: the blocking pool, the vault, the job queue, the
// speech sweeper's wake-up, the language-model configuration, the download queue, the kept
// workers of the assistant packs, and the settings, where an adopted chat model is saved. Each
// is owned by the daemon's state (or a test's fixture), which outlives the view.
// Threading: as the services themselves; the kept workers are fixed once the daemon serves.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "vantorel/common/change_broadcast.hpp"
#include "vantorel/daemon/models/download_queue.hpp"
#include "vantorel/daemon/models/local_model_adapters.hpp"
#include "vantorel/daemon/runtime/async_vault.hpp"
#include "vantorel/daemon/runtime/blocking_work.hpp"
#include "vantorel/daemon/settings/settings_state.hpp"
#include "vantorel/models/model_queue.hpp"
#include "vantorel/models/shared_llm_config.hpp"

namespace vantorel::daemon {

struct ModelsState {
    BlockingExecutor blocking;
    AsyncVault& vault;
    models::ModelQueue& queue;
    // Wakes the speech-recognition sweeper once the speech pack has arrived.
    common::ChangeBroadcast& asr_wake;
    // A handle on the one configuration the language-model router answers by.
    models::SharedLlmConfig llm_config;
    DownloadState& downloads;
    const std::vector<MlxPackAdapter>& mlx_adapters;
    SharedSettingsState settings;
    // Where vantorel-model-worker, which runs the speech and embedding packs, is looked for.
    std::filesystem::path model_worker;
};

using SharedModelsState = std::shared_ptr<ModelsState>;

}  // namespace vantorel::daemon
