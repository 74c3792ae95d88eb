#include "vantorel/daemon/app_state.hpp"

#include <limits>

namespace vantorel::daemon {

std::int64_t AppState::capture_interval_ms() const noexcept {
    const auto seconds = capture_interval.count();
    if (seconds < 0 || seconds > std::numeric_limits<std::int64_t>::max() / 1000) return 10000;
    return static_cast<std::int64_t>(seconds) * 1000;
}

}  // namespace vantorel::daemon
