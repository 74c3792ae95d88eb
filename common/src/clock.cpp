#include "vantorel/common/clock.hpp"

#include <limits>

namespace vantorel::common {

std::chrono::system_clock::time_point wall_now() noexcept {
    return std::chrono::system_clock::now();
}

std::chrono::steady_clock::time_point steady_now() noexcept {
    return std::chrono::steady_clock::now();
}

std::chrono::steady_clock::time_point steady_now(const SteadyClock& clock) {
    return clock ? clock() : steady_now();
}

std::int64_t to_epoch_ms(std::chrono::system_clock::time_point time) noexcept {
    const auto since = time.time_since_epoch();
    if (since.count() <= 0) return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    if (ms > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(ms);
}

std::int64_t now_ms() noexcept {
    return to_epoch_ms(wall_now());
}

std::int64_t steady_now_ms() noexcept {
    return std::chrono::duration_cast<std::chrono::milliseconds>(steady_now().time_since_epoch()).count();
}

}  // namespace vantorel::common
