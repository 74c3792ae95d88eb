// What Ask and the chat turns use of the daemon: the vault, the model queue, the router's
// registry of streamed-text channels, the live chat turns, the fused search of the recall
// feature and the language model's readiness of the models feature. Each is owned by the
// daemon's state (or a test's fixture), which outlives the view.
// Threading: as the services themselves.
#pragma once

#include <memory>

#include "vantorel/daemon/assistant/chat_live_turns.hpp"
#include "vantorel/daemon/models/models_state.hpp"
#include "vantorel/daemon/recall/recall_state.hpp"
#include "vantorel/daemon/runtime/async_vault.hpp"
#include "vantorel/models/llm_token_sink.hpp"
#include "vantorel/models/model_queue.hpp"

namespace vantorel::daemon {

struct AssistantState {
    AsyncVault& vault;
    models::ModelQueue& queue;
    // A handle on the registry where a streamed turn registers its channel before it submits.
    models::LlmTokenSink llm_token_sink;
    // The running streamed chat turns, one per conversation at most.
    std::shared_ptr<LiveTurns> live_turns;
    // Where Ask and the evidence tool search.
    SharedRecallState recall;
    // Whose readiness and budget a turn is planned with.
    SharedModelsState models;
};

using SharedAssistantState = std::shared_ptr<AssistantState>;

}  // namespace vantorel::daemon
