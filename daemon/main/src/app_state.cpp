#include "vantorel/daemon/app_state.hpp"

#include <limits>

#include "vantorel/daemon/runtime/state_view.hpp"

namespace vantorel::daemon {

std::int64_t AppState::capture_interval_ms() const noexcept {
    const auto seconds = capture_interval.count();
    if (seconds < 0 || seconds > std::numeric_limits<std::int64_t>::max() / 1000) return 10000;
    return static_cast<std::int64_t>(seconds) * 1000;
}

SharedIndexingState indexing_state(const SharedState& state) {
    return share_view(state, IndexingState{.blocking = state->blocking,
                                           .vault = state->vault,
                                           .queue = state->queue,
                                           .shutdown = state->shutdown,
                                           .asr_wake = state->asr_wake,
                                           .staging_dir = state->staging_dir(),
                                           .model_worker = state->helpers.model_worker});
}

}  // namespace vantorel::daemon
