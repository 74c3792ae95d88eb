// The rule that no vault or keyring work blocks a runtime (event-loop) thread, checked where the
// work starts: each database connection taken, the artifact lock, each keyring call. A program
// marks its runtime threads once when they start; in builds that check (the test build,
// VANTOREL_CHECKS) a blocking call on a marked thread aborts the process with a message naming the call.
// Threading: the mark is per thread; every function is safe from any thread.
#pragma once

#include <string_view>

namespace vantorel::store {

// Marks the calling thread as a runtime thread for the rest of its life.
void mark_runtime_thread() noexcept;
[[nodiscard]] bool on_runtime_thread() noexcept;

// True in the builds in which expect_blocking_allowed aborts.
[[nodiscard]] bool blocking_calls_checked() noexcept;

// Aborts with "blocking vault call on a runtime thread: <operation>" when the calling thread
// is a runtime thread and this build checks; returns at once otherwise.
void expect_blocking_allowed(std::string_view operation) noexcept;

}  // namespace vantorel::store
