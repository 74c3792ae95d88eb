// The indexing tasks' state over the fixture's own runtime, vault and model queue, with the
// staging directory under the data directory as the daemon has it and no speech worker.
#pragma once

#include <filesystem>
#include <memory>

#include "vantorel/daemon/testing/runtime_fixture.hpp"
#include "vantorel/daemon/indexing/indexing_state.hpp"
#include "vantorel/daemon/runtime/async_vault.hpp"
#include "vantorel/daemon/runtime/watch_flag.hpp"

namespace vantorel::daemon::testing {

class IndexingFixture : public RuntimeFixture {
protected:
    IndexingFixture()
        : async_vault(vault, blocking.get_executor()),
          state(new IndexingState{.blocking = blocking.get_executor(),
                                  .vault = async_vault,
                                  .queue = queue,
                                  .shutdown = shutdown,
                                  .data_dir = indexing_dir,
                                  .model_worker = model_worker}) {}
    ~IndexingFixture() override { stop_runtime(); }

    AsyncVault async_vault;
    models::ModelQueue queue = make_queue({});
    WatchFlag shutdown;
    std::filesystem::path indexing_dir = data_dir();
    std::filesystem::path model_worker;
    SharedIndexingState state;
};

}  // namespace vantorel::daemon::testing
