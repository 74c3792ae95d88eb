// The one place the programs read the time: the wall clock for instants that are stored, sent or
// shown, the steady clock for intervals, deadlines and timing.
// Threading: safe to call from any thread.
#pragma once

#include <chrono>
#include <cstdint>

namespace vantorel::common {

[[nodiscard]] std::chrono::system_clock::time_point wall_now() noexcept;
[[nodiscard]] std::chrono::steady_clock::time_point steady_now() noexcept;

// Milliseconds since the Unix epoch, truncated: 0 before the epoch, saturating at the largest int64.
[[nodiscard]] std::int64_t to_epoch_ms(std::chrono::system_clock::time_point time) noexcept;
[[nodiscard]] std::int64_t now_ms() noexcept;
// Milliseconds on the steady clock, from an unspecified start: for intervals between two
// readings of this process, never stored, sent or shown.
[[nodiscard]] std::int64_t steady_now_ms() noexcept;

}  // namespace vantorel::common
