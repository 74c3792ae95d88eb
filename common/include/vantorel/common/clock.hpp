// The one place the programs read the time: the wall clock for instants that are stored, sent or
// shown, the steady clock for intervals, deadlines and timing.
// What measures an interval it decides by (a back-off, a rate bound) takes a SteadyClock, which a
// test steps instead of waiting.
// Threading: safe to call from any thread; a SteadyClock is called on the thread that reads it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace vantorel::common {

[[nodiscard]] std::chrono::system_clock::time_point wall_now() noexcept;
[[nodiscard]] std::chrono::steady_clock::time_point steady_now() noexcept;

// Milliseconds since the Unix epoch, truncated: 0 before the epoch, saturating at the largest int64.
[[nodiscard]] std::int64_t to_epoch_ms(std::chrono::system_clock::time_point time) noexcept;
[[nodiscard]] std::int64_t now_ms() noexcept;
// Milliseconds on the steady clock, from an unspecified start: for intervals between two
// readings of this process, never stored, sent or shown.
[[nodiscard]] std::int64_t steady_now_ms() noexcept;

// A reading of the steady clock handed in: steady_now when empty.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
[[nodiscard]] std::chrono::steady_clock::time_point steady_now(const SteadyClock& clock);

}  // namespace vantorel::common
