// Probes of the machine's state for background work: mains power and battery charge (from
// the kernel's power-supply class), processor load, time since the user's last input (the X
// server's MIT-SCREEN-SAVER extension) and lowering the calling thread to background
// priority. Nothing is cached: every call asks the system afresh, and each probe has a fixed
// answer for when the system cannot tell.
// Threading: safe to call from any thread at the same time; apply_background_qos affects
// only the calling thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::platform_linux {

inline constexpr std::string_view kPowerSupplyRoot = "/sys/class/power_supply";

// True when some mains or USB supply reports itself online; false when none does or the
// directory cannot be read.
[[nodiscard]] bool on_ac_power();
[[nodiscard]] bool on_ac_power(const std::filesystem::path& power_supply_root);

// True when a system battery reports its charge and no mains or USB supply is online: a
// machine without a battery (a desktop, a virtual machine) is never on battery.
[[nodiscard]] bool on_battery();
[[nodiscard]] bool on_battery(const std::filesystem::path& power_supply_root);

// The charge of the first system battery (in name order) that reports a current and a
// positive full value, as a fraction clamped to 0 … 1; absent when none does.
[[nodiscard]] std::optional<double> battery_fraction();
[[nodiscard]] std::optional<double> battery_fraction(const std::filesystem::path& power_supply_root);

// The one-minute load average divided by the processors this process may run on; absent
// when the load average cannot be read.
[[nodiscard]] std::optional<double> load_per_core();
// The same division for given figures; an unknown processor count counts as one.
[[nodiscard]] std::optional<double> load_per_core(std::optional<double> one_minute_load,
                                                  std::optional<unsigned> processors);

// Seconds since the last keyboard or pointer input on the named display (DISPLAY as the
// program's Environment gives it); 0 when none is named or it cannot tell.
[[nodiscard]] double seconds_since_user_input(const std::string& display_name);

// Puts the calling thread into the idle scheduling class (nice 19 where that is refused)
// and the idle I/O class: 0, or the errno of the first of the two that was refused.
[[nodiscard]] int apply_background_qos();

}  // namespace vantorel::platform_linux
