// What the recall replies use of the daemon: the vault, the model queue that embeds search
// queries, and the memory episode the capture feature is gathering, which history clearing
// stores first so it goes with the rest. Each is owned by the daemon's state (or a test's
// fixture), which outlives the view.
// Threading: as the services themselves.
#pragma once

#include <memory>

#include <asio/awaitable.hpp>

#include "vantorel/daemon/runtime/async_vault.hpp"
#include "vantorel/models/model_queue.hpp"

namespace vantorel::daemon {

// The memory episode in progress, as history clearing reaches it.
class MemoryEpisodeFlush {
public:
    virtual ~MemoryEpisodeFlush() = default;
    // Ends the episode in progress, storing it.
    [[nodiscard]] virtual asio::awaitable<void> flush() = 0;
};

struct RecallState {
    AsyncVault& vault;
    models::ModelQueue& queue;
    std::shared_ptr<MemoryEpisodeFlush> memory_episode;
};

using SharedRecallState = std::shared_ptr<RecallState>;

}  // namespace vantorel::daemon
