#include "vantorel/audio/sample_buffer.hpp"

#include <chrono>

#include "vantorel/common/clock.hpp"

namespace vantorel::audio {

std::uint64_t uptime_ns() {
    const auto since = common::steady_now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

}  // namespace vantorel::audio
