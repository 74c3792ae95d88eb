// The slot summaries' state over the fixture's own runtime, vault and model queue, with the
// languages as a fresh daemon has them and a language model that is never made ready.
#pragma once

#include <chrono>
#include <memory>

#include "vantorel/daemon/testing/runtime_fixture.hpp"
#include "vantorel/daemon/runtime/async_vault.hpp"
#include "vantorel/daemon/runtime/guarded.hpp"
#include "vantorel/daemon/runtime/watch_flag.hpp"
#include "vantorel/daemon/summaries/summaries_state.hpp"

namespace vantorel::daemon::testing {

// No endpoint to ask: a run goes on with the model the queue's adapters play.
class UnreadyLanguageModel final : public LanguageModelReadiness {
public:
    asio::awaitable<bool> ensure_ready() override { co_return false; }
};

class SummariesFixture : public RuntimeFixture {
protected:
    SummariesFixture()
        : async_vault(vault, blocking.get_executor()),
          state(std::make_shared<SummariesState>(
              SummariesState{.blocking = blocking.get_executor(),
                             .vault = async_vault,
                             .queue = queue,
                             .shutdown = shutdown,
                             .capture_interval = capture_interval,
                             .languages = languages,
                             .language_model = std::make_shared<UnreadyLanguageModel>()})) {}
    ~SummariesFixture() override { stop_runtime(); }

    AsyncVault async_vault;
    models::ModelQueue queue = make_queue({});
    WatchFlag shutdown;
    std::chrono::seconds capture_interval{10};
    Guarded<UiLanguages> languages{UiLanguages{"auto", "auto"}};
    SharedSummariesState state;
};

}  // namespace vantorel::daemon::testing
