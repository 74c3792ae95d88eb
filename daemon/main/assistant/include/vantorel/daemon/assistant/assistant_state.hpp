// Ask's and the chat turns' state. Owned here: the live chat turns. Used, owned by the daemon's
// state (or a test's fixture), which outlives this state: the vault, the model queue, the
// router's registry of streamed-text channels, the fused search of the recall feature and the
// language model's readiness of the models feature.
// Threading: as the members themselves.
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
    // The registry where a streamed turn registers its channel before it submits.
    const models::LlmTokenSink& llm_token_sink;
    // Where Ask and the evidence tool search.
    RecallState& recall;
    // Whose readiness and budget a turn is planned with.
    ModelsState& models;

    // The running streamed chat turns, one per conversation at most; shared with the vault jobs
    // that must not touch a live turn's conversation.
    std::shared_ptr<LiveTurns> live_turns = std::make_shared<LiveTurns>();
};

using SharedAssistantState = std::shared_ptr<AssistantState>;

}  // namespace vantorel::daemon
