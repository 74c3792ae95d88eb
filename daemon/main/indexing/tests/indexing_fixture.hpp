// The indexing tasks' view over the fixture's own runtime, vault and model queue, with the
// staging directory under the data directory as the daemon has it.
#pragma once

#include <memory>

#include "runtime_fixture.hpp"
#include "vantorel/common/change_broadcast.hpp"
#include "vantorel/daemon/indexing/indexing_state.hpp"
#include "vantorel/daemon/runtime/async_vault.hpp"
#include "vantorel/daemon/runtime/watch_flag.hpp"

namespace vantorel::daemon::testing {

class IndexingFixture : public RuntimeFixture {
protected:
    IndexingFixture()
        : async_vault(vault, blocking.get_executor()),
          state(std::make_shared<IndexingState>(IndexingState{.blocking = blocking.get_executor(),
                                                              .vault = async_vault,
                                                              .queue = queue,
                                                              .shutdown = shutdown,
                                                              .asr_wake = asr_wake,
                                                              .staging_dir = data_dir() / "capture-staging",
                                                              .model_worker = {}})) {}
    ~IndexingFixture() override { stop_runtime(); }

    AsyncVault async_vault;
    models::ModelQueue queue = make_queue({});
    WatchFlag shutdown;
    common::ChangeBroadcast asr_wake;
    SharedIndexingState state;
};

}  // namespace vantorel::daemon::testing
