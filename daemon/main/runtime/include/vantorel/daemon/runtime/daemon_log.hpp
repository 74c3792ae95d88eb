// The daemon's log on standard error. Lines about the daemon as a whole carry no prefix; a
// handler's lines carry the name of its request ("record_start: …"), each through a logger of
// its own, which its feature's state holds, so that a burst of one does not hold back the lines of another.
// Threading: safe from any thread, the runtime's included (a line leaves in one write, and a
// write that fails is dropped without failing the caller).
#pragma once

#include <string_view>

#include "vantorel/common/log.hpp"

namespace vantorel::daemon {

[[nodiscard]] common::Logger& daemon_log();

// A start-up or fatal report of several lines, one log line each.
void log_report(std::string_view report);

}  // namespace vantorel::daemon
