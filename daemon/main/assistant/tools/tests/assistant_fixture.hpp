// Ask's and the chat turns' view over the models' fixture, sharing its vault and model queue,
// with no live turns and a recall view with no memory episode in progress.
#pragma once

#include <memory>

#include "models_fixture.hpp"
#include "recall_fixture.hpp"
#include "vantorel/daemon/assistant/assistant_state.hpp"

namespace vantorel::daemon::testing {

class AssistantFixture : public ModelsFixture {
protected:
    AssistantFixture()
        : state(std::make_shared<AssistantState>(AssistantState{
              .vault = async_vault,
              .queue = queue,
              .llm_token_sink = {},
              .live_turns = std::make_shared<LiveTurns>(),
              .recall = std::make_shared<RecallState>(RecallState{
                  .vault = async_vault, .queue = queue, .memory_episode = std::make_shared<NoMemoryEpisode>()}),
              .models = models})) {}
    ~AssistantFixture() override { stop_runtime(); }

    // The models' own view; `state` is the assistant's one.
    SharedModelsState models = ModelsFixture::state;
    SharedAssistantState state;
};

}  // namespace vantorel::daemon::testing
