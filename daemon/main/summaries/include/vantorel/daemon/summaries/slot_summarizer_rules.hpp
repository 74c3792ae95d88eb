// The slot summariser's two pure decisions: how often it sweeps (from VANTOREL_T2_SWEEP_SECONDS)
// and whether the machine's state lets a sweep run now (mains power, battery, recent input,
// processor load).
// Threading: pure functions; safe from any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::daemon {

inline constexpr std::chrono::seconds kDefaultSlotSweepPeriod{300};

// One reading of the machine, taken at each tick.
struct T2Conditions {
    bool on_ac_power = true;
    // Absent on a machine that reports no battery.
    std::optional<double> battery_fraction;
    double seconds_since_user_input = 0.0;
    // Absent when the load average cannot be read.
    std::optional<double> load_per_core;
};

// The period from the variable's text: an optional "+" and decimal digits that fit 64 bits;
// anything else (or no variable) gives the default. Zero means the summariser is disabled.
[[nodiscard]] std::chrono::seconds slot_sweep_period(std::optional<std::string_view> variable);

// Nothing when a sweep may run, else the reason it holds off.
[[nodiscard]] std::optional<std::string> t2_may_run(const T2Conditions& conditions);

}  // namespace vantorel::daemon
