// Steps the wall clock of the test's own process, as a machine does when it syncs its clock
// after sleep: every reading of CLOCK_REALTIME (and so of std::chrono::system_clock) is moved by
// the step while it lives; the steady clock is left alone. A test that links the
// `vantorel_test_support_wall_clock` library takes the process's `clock_gettime` through it.
// Threading: the step is read atomically; set it where the code under test may read the clock.
#pragma once

#include <chrono>

namespace vantorel::test_support {

class ScopedWallClockStep {
public:
    explicit ScopedWallClockStep(std::chrono::milliseconds step);
    ScopedWallClockStep(const ScopedWallClockStep&) = delete;
    ScopedWallClockStep& operator=(const ScopedWallClockStep&) = delete;
    ~ScopedWallClockStep();

private:
    std::chrono::milliseconds previous_;
};

}  // namespace vantorel::test_support
