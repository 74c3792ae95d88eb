// The slot summaries' state. It owns the reasons of failed attempts and the user's preferred languages (from the
// daemon's Environment, set at start-up); it refers to the blocking pool, the vault,
// the model queue, the stop flag, the capture interval the slots are laid over, the settings' summary language, and the
// language model made ready through the models feature. Each is owned by the daemon's state (or a test's fixture),
// which outlives this state. Threading: as the services themselves; the capture interval and the preferred languages
// are fixed once the daemon serves.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "vantorel/daemon/runtime/async_vault.hpp"
#include "vantorel/daemon/runtime/blocking_work.hpp"
#include "vantorel/daemon/runtime/environment.hpp"
#include "vantorel/daemon/runtime/guarded.hpp"
#include "vantorel/daemon/runtime/watch_flag.hpp"
#include "vantorel/daemon/settings/settings_state.hpp"
#include "vantorel/daemon/summaries/unsummarised_slots.hpp"
#include "vantorel/models/model_queue.hpp"

namespace vantorel::daemon {

// The configured language model as a run needs it.
class LanguageModelReadiness {
public:
    virtual ~LanguageModelReadiness() = default;
    // Whether the model can answer now, after choosing one where the endpoint recommends it.
    [[nodiscard]] virtual asio::awaitable<bool> ensure_ready() = 0;
};

struct SummariesState {
    BlockingExecutor blocking;
    AsyncVault& vault;
    models::ModelQueue& queue;
    WatchFlag& shutdown;
    const std::chrono::seconds& capture_interval;
    // Whose summary language the cards are written in.
    Guarded<UiLanguages>& languages;
    std::shared_ptr<LanguageModelReadiness> language_model;
    // Why the slots whose latest attempt failed have no summary.
    std::shared_ptr<UnsummarisedSlots> unsummarised = std::make_shared<UnsummarisedSlots>();
    // The language the "auto" summary language follows, the first of these (none: English).
    std::vector<std::string> preferred_languages{};

    // The capture interval in whole milliseconds, which the slot cards are read with.
    [[nodiscard]] std::int64_t capture_interval_ms() const noexcept {
        return daemon::capture_interval_ms(capture_interval);
    }
};

using SharedSummariesState = std::shared_ptr<SummariesState>;

}  // namespace vantorel::daemon
