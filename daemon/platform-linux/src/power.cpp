#include "vantorel/platform_linux/power.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace vantorel::platform_linux {
namespace {

namespace fs = std::filesystem;

// The first line of a small sysfs attribute; absent when it cannot be read.
std::optional<std::string> read_attribute(const fs::path& supply, std::string_view name) {
    std::ifstream file(supply / name);
    std::string value;
    if (!file || !std::getline(file, value)) return std::nullopt;
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r' || value.back() == '\t')) value.pop_back();
    return value;
}

std::optional<double> read_number(const fs::path& supply, std::string_view name) {
    const auto text = read_attribute(supply, name);
    if (!text) return std::nullopt;
    std::int64_t value = 0;
    const auto result = std::from_chars(text->data(), text->data() + text->size(), value);
    if (result.ec != std::errc{} || result.ptr != text->data() + text->size()) return std::nullopt;
    return static_cast<double>(value);
}

// The supplies in name order, so that "the first battery" means the same on every call.
std::vector<fs::path> power_supplies(const fs::path& root) {
    std::vector<fs::path> supplies;
    std::error_code error;
    for (fs::directory_iterator entry(root, error), end; !error && entry != end; entry.increment(error)) {
        supplies.push_back(entry->path());
    }
    std::sort(supplies.begin(), supplies.end());
    return supplies;
}

bool supplies_external_power(const fs::path& supply) {
    const auto type = read_attribute(supply, "type");
    if (type != "Mains" && type != "USB") return false;
    return read_attribute(supply, "online") == "1";
}

// A battery that powers the machine: peripherals (a wireless mouse, say) report the scope
// "Device".
bool is_system_battery(const fs::path& supply) {
    return read_attribute(supply, "type") == "Battery" && read_attribute(supply, "scope") != "Device";
}

// The kernel reports a charge as energy (µWh), as charge (µAh) or only as a percentage.
std::optional<double> charge_of(const fs::path& supply) {
    constexpr std::array<std::pair<std::string_view, std::string_view>, 2> pairs{{
        {"energy_now", "energy_full"},
        {"charge_now", "charge_full"},
    }};
    for (const auto& [now_name, full_name] : pairs) {
        const auto now = read_number(supply, now_name);
        const auto full = read_number(supply, full_name);
        if (now && full && *full > 0) return std::clamp(*now / *full, 0.0, 1.0);
    }
    if (const auto percent = read_number(supply, "capacity")) return std::clamp(*percent / 100.0, 0.0, 1.0);
    return std::nullopt;
}

std::optional<unsigned> usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) != 0) return std::nullopt;
    const int count = CPU_COUNT(&set);
    if (count <= 0) return std::nullopt;
    return static_cast<unsigned>(count);
}

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

int set_idle_io_priority() {
    // <linux/ioprio.h>: the idle class, level 0, for this thread.
    constexpr int kWhoProcess = 1;
    constexpr int kClassIdle = 3;
    constexpr int kClassShift = 13;
    const long result = ::syscall(SYS_ioprio_set, kWhoProcess, static_cast<int>(::gettid()), kClassIdle << kClassShift);
    return result == 0 ? 0 : errno;
}

int set_idle_cpu_priority() {
    const sched_param parameters{.sched_priority = 0};
    if (::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &parameters) == 0) return 0;
    // On Linux a thread's nice value is its own.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19) == 0) return 0;
    return errno;
}

}  // namespace

bool on_ac_power() {
    return on_ac_power(fs::path(kPowerSupplyRoot));
}

bool on_ac_power(const fs::path& power_supply_root) {
    const auto supplies = power_supplies(power_supply_root);
    return std::any_of(supplies.begin(), supplies.end(), supplies_external_power);
}

bool on_battery() {
    return on_battery(fs::path(kPowerSupplyRoot));
}

bool on_battery(const fs::path& power_supply_root) {
    return !on_ac_power(power_supply_root) && battery_fraction(power_supply_root).has_value();
}

std::optional<double> battery_fraction() {
    return battery_fraction(fs::path(kPowerSupplyRoot));
}

std::optional<double> battery_fraction(const fs::path& power_supply_root) {
    for (const auto& supply : power_supplies(power_supply_root)) {
        if (!is_system_battery(supply)) continue;
        if (const auto charge = charge_of(supply)) return charge;
    }
    return std::nullopt;
}

std::optional<double> load_per_core() {
    std::array<double, 3> loads{};
    const int count = ::getloadavg(loads.data(), static_cast<int>(loads.size()));
    return load_per_core(count >= 1 ? std::optional<double>(loads[0]) : std::nullopt, usable_processors());
}

std::optional<double> load_per_core(std::optional<double> one_minute_load, std::optional<unsigned> processors) {
    if (!one_minute_load) return std::nullopt;
    return *one_minute_load / static_cast<double>(processors.value_or(1));
}

double seconds_since_user_input(const std::string& display_name) {
    // Without a display there is nobody to ask.
    if (display_name.empty()) return 0.0;
    int screen_number = 0;
    const std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(
        xcb_connect(display_name.c_str(), &screen_number));
    if (xcb_connection_has_error(connection.get()) != 0) return 0.0;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection.get(), &xcb_screensaver_id);
    if (extension == nullptr || extension->present == 0) return 0.0;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return 0.0;
    const std::unique_ptr<xcb_screensaver_query_info_reply_t, decltype(&std::free)> info(
        xcb_screensaver_query_info_reply(connection.get(),
                                         xcb_screensaver_query_info(connection.get(), screens.data->root), nullptr),
        &std::free);
    if (!info) return 0.0;
    const double seconds = static_cast<double>(info->ms_since_user_input) / 1000.0;
    return std::isfinite(seconds) && seconds >= 0.0 ? seconds : 0.0;
}

int apply_background_qos() {
    const int cpu = set_idle_cpu_priority();
    const int io = set_idle_io_priority();
    return cpu != 0 ? cpu : io;
}

}  // namespace vantorel::platform_linux
