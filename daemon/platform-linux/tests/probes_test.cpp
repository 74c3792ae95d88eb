// The system probes against a fake power-supply tree and given figures.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <map>
#include <thread>

#include "vantorel/platform_linux/locale.hpp"
#include "vantorel/platform_linux/memory.hpp"
#include "vantorel/platform_linux/power.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::platform_linux {
namespace {

namespace fs = std::filesystem;
using Supply = std::map<std::string, std::string>;

// A power-supply directory as the kernel lays it out: one folder per supply, one value per file.
fs::path make_supplies(const fs::path& root, const std::map<std::string, Supply>& supplies) {
    fs::create_directories(root);
    for (const auto& [name, attributes] : supplies) {
        fs::create_directory(root / name);
        for (const auto& [attribute, value] : attributes) std::ofstream(root / name / attribute) << value << "\n";
    }
    return root;
}

TEST(PowerProbes, ReadTheKernelsPowerSupplies) {
    struct Case {
        std::string label;
        std::map<std::string, Supply> supplies;
        bool on_ac;
        std::optional<double> battery;
    };
    const std::vector<Case> cases = {
        {"no supplies", {}, false, std::nullopt},
        {"mains online after a battery",
         {{"BAT0", {{"type", "Battery"}, {"capacity", "50"}}}, {"AC", {{"type", "Mains"}, {"online", "1"}}}},
         true,
         0.5},
        {"mains offline, USB-C charger online",
         {{"AC", {{"type", "Mains"}, {"online", "0"}}}, {"ucsi", {{"type", "USB"}, {"online", "1"}}}},
         true,
         std::nullopt},
        {"only offline or unknown states",
         {{"AC", {{"type", "Mains"}, {"online", "0"}}}, {"odd", {{"type", "Mains"}, {"online", "yes"}}}},
         false,
         std::nullopt},
        {"energy wins over the rounded percentage, clamped",
         {{"BAT0", {{"type", "Battery"}, {"energy_now", "120"}, {"energy_full", "100"}, {"capacity", "99"}}}},
         false,
         1.0},
        {"a battery with no full value is passed over for the next",
         {{"BAT0", {{"type", "Battery"}, {"charge_now", "5"}, {"charge_full", "0"}}},
          {"BAT1", {{"type", "Battery"}, {"charge_now", "30"}, {"charge_full", "40"}}}},
         false,
         0.75},
        {"a mouse battery is not the machine's",
         {{"hid-mouse", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "10"}}}},
         false,
         std::nullopt},
        {"unreadable numbers", {{"BAT0", {{"type", "Battery"}, {"capacity", "full"}}}}, false, std::nullopt},
    };
    test_support::TempDir temp;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto root = make_supplies(temp.path() / std::to_string(i), cases[i].supplies);
        EXPECT_EQ(on_ac_power(root), cases[i].on_ac) << cases[i].label;
        EXPECT_EQ(battery_fraction(root), cases[i].battery) << cases[i].label;
        EXPECT_EQ(on_battery(root), !cases[i].on_ac && cases[i].battery) << cases[i].label;
    }
    EXPECT_FALSE(on_ac_power(temp.path() / "missing"));
    EXPECT_FALSE(on_battery(temp.path() / "missing"));
    EXPECT_EQ(battery_fraction(temp.path() / "missing"), std::nullopt);
}

TEST(LoadProbe, DividesTheOneMinuteLoadByTheUsableProcessors) {
    EXPECT_EQ(load_per_core(4.0, 8u), 0.5);
    EXPECT_EQ(load_per_core(1.5, std::nullopt), 1.5);
    EXPECT_EQ(load_per_core(std::nullopt, 8u), std::nullopt);
    const auto live = load_per_core();
    ASSERT_TRUE(live);
    EXPECT_GE(*live, 0.0);
}

TEST(IdleProbe, IsZeroWithoutADisplay) {
    EXPECT_EQ(seconds_since_user_input(""), 0.0);
    EXPECT_EQ(seconds_since_user_input(":4093"), 0.0);
}

TEST(MemoryProbe, MapsPhysicalMemoryToAContextBudget) {
    constexpr std::uint64_t GiB = 1024ULL * 1024 * 1024;
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = {
        {0, 4096},          {16 * GiB, 4096},    {24 * GiB - 1, 4096}, {24 * GiB, 32768}, {48 * GiB - 1, 32768},
        {48 * GiB, 262144}, {512 * GiB, 262144},
    };
    for (const auto& [bytes, tokens] : cases) EXPECT_EQ(context_tokens_for_memory(bytes), tokens) << bytes;
    EXPECT_GE(local_context_tokens(), 4096u);
}

TEST(LocaleProbe, ReadsTheLanguagesTheWayMessageCataloguesDo) {
    const std::vector<std::pair<LocaleEnvironment, std::vector<std::string>>> cases = {
        {{}, {}},
        {{std::nullopt, std::nullopt, std::nullopt, "en_GB.UTF-8"}, {"en-GB"}},
        {{"pt_BR:pt:en", std::nullopt, std::nullopt, "de_DE.UTF-8"}, {"pt-BR", "pt", "en"}},
        {{"de", std::nullopt, std::nullopt, "C.UTF-8"}, {}},
        {{std::nullopt, "fr_CA", "it_IT", "en_US"}, {"fr-CA"}},
        {{std::nullopt, "", "sr_RS.UTF-8@latin", "en_US"}, {"sr-RS"}},
        {{"::", std::nullopt, std::nullopt, "zh_TW.UTF-8"}, {"zh-TW"}},
        {{"en:en", std::nullopt, std::nullopt, "en_US.UTF-8"}, {"en", "en"}},
        {{std::nullopt, std::nullopt, std::nullopt, "POSIX"}, {}},
    };
    for (const auto& [environment, languages] : cases) {
        EXPECT_EQ(preferred_languages(environment), languages) << environment.lang.value_or("-");
    }
}

TEST(BackgroundQos, LowersOnlyTheCallingThread) {
    int policy = -1;
    long io_priority = -1;
    std::thread([&] {
        EXPECT_EQ(apply_background_qos(), 0);
        policy = ::sched_getscheduler(0);
        io_priority = ::syscall(SYS_ioprio_get, 1, static_cast<int>(::gettid()));
    }).join();
    EXPECT_EQ(policy, SCHED_IDLE);
    EXPECT_EQ(io_priority >> 13, 3) << "idle I/O class";
    EXPECT_NE(::sched_getscheduler(0), SCHED_IDLE);
}

}  // namespace
}  // namespace vantorel::platform_linux
