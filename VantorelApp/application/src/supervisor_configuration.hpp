// The application's one test seam: how the daemon it starts is supervised. The shipped Vantorel
// links the default, the supervisor's own readiness window and the client's deadlines, and reads
// no variable for it; Vantorel-test-hooks, the same program built for the tests, takes a shorter
// readiness from a variable of the tests' own (tests/hooks), so that a test's daemon that never
// becomes ready need not hold the launch for 30 s.
#pragma once

#include "vantorel/app_supervision/daemon_supervisor.hpp"
#include "vantorel/common/environment.hpp"

namespace vantorel::app {

[[nodiscard]] SupervisorConfiguration supervisorConfiguration(const common::Environment& environment);

}  // namespace vantorel::app
