// Ask's and the chat turns' state over the models' fixture, sharing its vault and model queue,
// with no live turns, no streamed-text channels and a recall with no memory episode in progress.
#pragma once

#include <memory>

#include "vantorel/daemon/testing/models_fixture.hpp"
#include "vantorel/daemon/testing/recall_fixture.hpp"
#include "vantorel/daemon/assistant/assistant_state.hpp"

namespace vantorel::daemon::testing {

class AssistantFixture : public ModelsFixture {
protected:
    AssistantFixture()
        : state(new AssistantState{.vault = async_vault,
                                   .queue = queue,
                                   .llm_token_sink = llm_token_sink,
                                   .recall = recall,
                                   .models = *models}) {}
    ~AssistantFixture() override { stop_runtime(); }

    // The models' own state; `state` is the assistant's one.
    SharedModelsState models = ModelsFixture::state;
    models::LlmTokenSink llm_token_sink;
    RecallState recall{.vault = async_vault, .queue = queue, .memory_episode = std::make_shared<NoMemoryEpisode>()};
    SharedAssistantState state;
};

}  // namespace vantorel::daemon::testing
