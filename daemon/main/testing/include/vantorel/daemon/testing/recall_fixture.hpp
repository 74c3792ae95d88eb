// The recall replies' view over the fixture's own runtime, vault and model queue, with no memory
// episode in progress.
#pragma once

#include <memory>

#include "vantorel/daemon/testing/runtime_fixture.hpp"
#include "vantorel/daemon/recall/recall_state.hpp"
#include "vantorel/daemon/runtime/async_vault.hpp"

namespace vantorel::daemon::testing {

class NoMemoryEpisode final : public MemoryEpisodeFlush {
public:
    asio::awaitable<void> flush() override { co_return; }
};

class RecallFixture : public RuntimeFixture {
protected:
    RecallFixture()
        : async_vault(vault, blocking.get_executor()),
          state(std::make_shared<RecallState>(RecallState{
              .vault = async_vault, .queue = queue, .memory_episode = std::make_shared<NoMemoryEpisode>()})) {}
    ~RecallFixture() override { stop_runtime(); }

    AsyncVault async_vault;
    models::ModelQueue queue = make_queue({});
    SharedRecallState state;
};

}  // namespace vantorel::daemon::testing
