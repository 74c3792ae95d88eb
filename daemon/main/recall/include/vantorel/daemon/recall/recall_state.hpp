// What the recall replies use of the daemon: the vault, the model queue that embeds search
// queries, the memory episode the capture feature is gathering, which history clearing stores
// first so it goes with the rest, and what other features keep of the history it deletes. Each is owned by the daemon's
// state (or a test's fixture), which outlives the view. Threading: as the services themselves.
#pragma once

#include <cstdint>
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

// What another feature keeps of the recorded history, forgotten with the history a clearing
// deletes: before the clearing and again once it is through, since the feature's work can end
// meanwhile. Every clearing's range runs to now or later, so it is forgotten from a time on.
class ClearingHook {
public:
    virtual ~ClearingHook() = default;
    virtual void forget_from(std::int64_t from_ms) = 0;
};

struct RecallState {
    AsyncVault& vault;
    models::ModelQueue& queue;
    std::shared_ptr<MemoryEpisodeFlush> memory_episode;
    // None where no other feature keeps anything of the history.
    std::shared_ptr<ClearingHook> clearing_hook = nullptr;
};

using SharedRecallState = std::shared_ptr<RecallState>;

}  // namespace vantorel::daemon
