#include "vantorel/test_support/wall_clock_step.hpp"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <ctime>

namespace vantorel::test_support {
namespace {

std::atomic<std::int64_t> step_ns{0};

using ClockGetTime = int (*)(clockid_t, timespec*);

// The clock_gettime this one stands in front of (the sanitizer's or the C library's).
ClockGetTime next_clock_gettime() {
    static const auto next = reinterpret_cast<ClockGetTime>(dlsym(RTLD_NEXT, "clock_gettime"));
    return next;
}

void shift(timespec& time, std::int64_t ns) {
    constexpr std::int64_t kSecondNs = 1'000'000'000;
    const std::int64_t total = static_cast<std::int64_t>(time.tv_nsec) + ns % kSecondNs;
    std::int64_t seconds = static_cast<std::int64_t>(time.tv_sec) + ns / kSecondNs + total / kSecondNs;
    std::int64_t nanoseconds = total % kSecondNs;
    if (nanoseconds < 0) {
        nanoseconds += kSecondNs;
        --seconds;
    }
    time.tv_sec = static_cast<time_t>(seconds);
    time.tv_nsec = static_cast<long>(nanoseconds);
}

}  // namespace

ScopedWallClockStep::ScopedWallClockStep(std::chrono::milliseconds step)
    : previous_(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(
          step_ns.exchange(std::chrono::duration_cast<std::chrono::nanoseconds>(step).count())))) {}

ScopedWallClockStep::~ScopedWallClockStep() {
    step_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(previous_).count());
}

}  // namespace vantorel::test_support

extern "C" int clock_gettime(clockid_t clock, timespec* time) {
    const auto next = vantorel::test_support::next_clock_gettime();
    const int result = next != nullptr ? next(clock, time) : static_cast<int>(syscall(SYS_clock_gettime, clock, time));
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) {
        vantorel::test_support::shift(*time, vantorel::test_support::step_ns.load());
    }
    return result;
}
