#include "vantorel/daemon/summaries/slot_summarizer_rules.hpp"

#include <charconv>
#include <cstdint>

#include <fmt/format.h>

namespace vantorel::daemon {
namespace {

constexpr double kBatteryFloor = 0.3;
constexpr double kMinimumIdleSeconds = 30.0;
constexpr double kLoadCeiling = 0.7;

}  // namespace

std::chrono::seconds slot_sweep_period(std::optional<std::string_view> variable) {
    if (!variable) return kDefaultSlotSweepPeriod;
    std::string_view digits = *variable;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return kDefaultSlotSweepPeriod;
    }
    std::uint64_t seconds = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    if (error != std::errc{} || end != digits.data() + digits.size()) return kDefaultSlotSweepPeriod;
    // Timers count in the steady clock's ticks; a longer period is as good as never sweeping again.
    constexpr auto kLongest = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::duration::max()).count() / 2);
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(seconds < kLongest ? seconds : kLongest));
}

std::optional<std::string> t2_may_run(const T2Conditions& conditions) {
    if (!conditions.on_ac_power && conditions.battery_fraction) return std::string("on battery");
    if (conditions.battery_fraction && *conditions.battery_fraction < kBatteryFloor) {
        return fmt::format("battery at {:.0f}% is below {:.0f}%", *conditions.battery_fraction * 100.0,
                           kBatteryFloor * 100.0);
    }
    if (conditions.seconds_since_user_input < kMinimumIdleSeconds) {
        return fmt::format("in use {:.0f}s ago, needs {:.0f}s", conditions.seconds_since_user_input,
                           kMinimumIdleSeconds);
    }
    if (!conditions.load_per_core) return std::string("load average unavailable");
    if (*conditions.load_per_core > kLoadCeiling) {
        return fmt::format("load {:.2f}/core is above {:.2f}", *conditions.load_per_core, kLoadCeiling);
    }
    return std::nullopt;
}

}  // namespace vantorel::daemon
