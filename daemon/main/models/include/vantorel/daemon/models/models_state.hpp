// The model replies' state. Owned here: what the daemon's Environment says about the hub, the
// home folder and the language model's context, the download queue and its worker's state, the
// kept workers of the assistant packs and the router's registry of streamed-text channels. Used,
// owned by the daemon's state (or a test's fixture), which outlives this state: the blocking
// pool, the vault, the job queue, the speech sweeper's wake-up, the language-model
// configuration, the settings, where an adopted chat model is saved, where the model worker
// is looked for, and the catalogue of packs.
// Threading: as the members themselves; the kept workers and the registry are fixed once the
// daemon serves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "vantorel/common/change_broadcast.hpp"
#include "vantorel/common/log.hpp"
#include "vantorel/daemon/models/download_queue.hpp"
#include "vantorel/daemon/models/local_model_adapters.hpp"
#include "vantorel/daemon/runtime/async_vault.hpp"
#include "vantorel/daemon/runtime/blocking_work.hpp"
#include "vantorel/daemon/settings/settings_state.hpp"
#include "vantorel/models/catalogue.hpp"
#include "vantorel/models/hub_client.hpp"
#include "vantorel/models/model_queue.hpp"
#include "vantorel/models/llm_token_sink.hpp"
#include "vantorel/models/shared_llm_config.hpp"

namespace vantorel::daemon {

struct ModelsState {
    BlockingExecutor blocking;
    AsyncVault& vault;
    models::ModelQueue& queue;
    // Wakes the speech-recognition sweeper once the speech pack has arrived.
    common::ChangeBroadcast& asr_wake;
    // The speech sweeper's log, where requeued transcriptions are said.
    common::Logger& asr_backlog_log;
    // A handle on the one configuration the language-model router answers by.
    models::SharedLlmConfig llm_config;
    SettingsState& settings;
    // Where vantorel-model-worker, which runs the speech and embedding packs, is looked for.
    const std::filesystem::path& model_worker;
    const models::Catalogue& catalogue;

    // Taken from the daemon's Environment at start-up, before the daemon serves (a test sets its
    // own): the hub's endpoint, token and trusted endpoint; HOME, which a pack's removal never
    // deletes; the context length Ollama's variables pin.
    models::HubAccess hub{};
    std::optional<std::filesystem::path> home{};
    std::optional<std::uint64_t> pinned_context_tokens{};

    // The model-pack download queue and its worker's state; empty at start-up.
    DownloadState downloads{};
    // The kept workers of the local assistant packs, the ones the router sends jobs to.
    std::vector<MlxPackAdapter> mlx_adapters{};
    // The router's registry of streamed-text channels, where a caller that streams registers
    // its channel before it submits the job.
    models::LlmTokenSink llm_token_sink{};
};

using SharedModelsState = std::shared_ptr<ModelsState>;

}  // namespace vantorel::daemon
