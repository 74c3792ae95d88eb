#include "vantorel/audio/sample_buffer.hpp"

#include <time.h>

namespace vantorel::audio {

std::uint64_t uptime_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace vantorel::audio
