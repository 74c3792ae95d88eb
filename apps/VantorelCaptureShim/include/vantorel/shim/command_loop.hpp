// The helper's command loop: reads one command line at a time from standard input, handles it
// to the end (events included) and only then reads the next. Ends the process: status 0 after
// `stopped`, status 1 when the stream cannot be stopped at the end of input. Main task only.
#pragma once

#include "vantorel/shim/startup.hpp"

namespace vantorel::shim {

// Longest command line accepted; a longer one is answered with a warning and skipped.
inline constexpr std::size_t max_command_line_bytes = 1 << 20;

[[noreturn]] void run_command_loop(CaptureState& state);

}  // namespace vantorel::shim
