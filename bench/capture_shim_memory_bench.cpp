// Resident memory of the real capture helper over a long session: 2,000 `capture_screen`
// commands, each over an accessibility tree that changed since the one before (the Qt test
// window replaces a panel of 32 labels with new objects before every capture). The baseline is
// the helper's resident set after its first capture, when every library it loads is in. Goal:
// the second thousand captures grow it by at most 2 MiB (a library that kept every element it
// has seen would grow without end). Exits 1 when a capture fails or the goal is missed.
// Runs inside scripts/test-session, which provides the display, window manager and bus.
#include "vantorel/test_support/build_paths.hpp"
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/test_support/accessibility_test_window.hpp"
#include "vantorel/test_support/browser_process.hpp"
#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/proc_readings.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vantorel::test_support::AccessibilityTestWindow;
using vantorel::test_support::ChildProcess;

constexpr int kCaptures = 2000;
constexpr int kMilestone = 1000;
constexpr long kGoalGrowthKib = 2 * 1024;

long resident_kib(pid_t pid) {
    return vantorel::test_support::read_proc_status(pid, "VmRSS").value_or(-1);
}

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// One capture: the still's and the snapshot's events, both files removed once read. The
// snapshot must show the labels of the latest change, or the tree did not change for the helper.
bool capture(ChildProcess& helper, int number) {
    const std::string request = "m-" + std::to_string(number);
    if (!helper.write(R"({"command":"capture_screen","request_id":")" + request + "\"}\n")) return false;
    bool still = false;
    bool current_tree = false;
    for (int events = 0; events < 2; ++events) {
        const auto line = helper.read_line(std::chrono::seconds(30));
        if (!line) return false;
        const json event = json::parse(*line, nullptr, false);
        if (event.value("event", "") != "artifact" || event.value("request_id", "") != request) {
            std::fprintf(stderr, "capture %d: unexpected event %s\n", number, line->c_str());
            return false;
        }
        const fs::path path = event.value("path", "");
        if (event.value("kind", "") == "screen") {
            still = true;
        } else {
            current_tree = read_file(path).find("Entry " + std::to_string(number) + ".31") != std::string::npos;
        }
        fs::remove(path);
    }
    if (!current_tree) std::fprintf(stderr, "capture %d: the snapshot does not show the changed tree\n", number);
    return still && current_tree;
}

double mib(long kib) {
    return static_cast<double>(kib) / 1024.0;
}

}  // namespace

int main() {
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "capture_shim_memory_bench: needs scripts/test-session\n");
        return 1;
    }
    // The helper reads the front window's tree from the accessibility bus, which publishes it only
    // once the desktop's accessibility is on, as a user who records it has it.
    if (!vantorel::test_support::switch_desktop_accessibility_on()) {
        std::fprintf(stderr, "capture_shim_memory_bench: the accessibility bus refused to switch on\n");
        return 1;
    }
    AccessibilityTestWindow window("Changing fixture window", "Orion launch checklist", "correct-horse-battery-staple");
    if (!window.ready()) {
        std::fprintf(stderr, "capture_shim_memory_bench: the test window did not come up\n");
        return 1;
    }
    const vantorel::test_support::TempDir temp;
    ChildProcess helper(vantorel::test_support::binary_dir() / "bin" / "VantorelCaptureShim",
                        {"--output-dir", (temp.path() / "out").string(), "--no-audio"});
    const auto ready = helper.read_line(std::chrono::seconds(30));
    if (!ready || json::parse(*ready, nullptr, false).value("event", "") != "ready") {
        std::fprintf(stderr, "capture_shim_memory_bench: the helper did not start: %s\n",
                     helper.read_stderr(std::chrono::seconds(5)).c_str());
        return 1;
    }
    const long at_ready = resident_kib(helper.pid());

    long baseline = 0;
    long at_milestone = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int number = 1; number <= kCaptures; ++number) {
        if (!window.change_tree() || !capture(helper, number)) {
            std::fprintf(stderr, "capture_shim_memory_bench: capture %d failed\n", number);
            return 1;
        }
        if (number == 1) baseline = resident_kib(helper.pid());
        if (number == kMilestone) at_milestone = resident_kib(helper.pid());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long at_end = resident_kib(helper.pid());
    helper.write("{\"command\":\"stop\"}\n");
    helper.wait(std::chrono::seconds(20));

    const long growth = at_end - at_milestone;
    const auto ratio = [&](long kib) { return static_cast<double>(kib) / static_cast<double>(baseline); };
    std::printf("capture helper resident set over %d captures of a changing accessibility tree\n", kCaptures);
    std::printf("  %-32s %8.1f MiB\n", "at ready", mib(at_ready));
    std::printf("  %-32s %8.1f MiB\n", "after capture 1 (baseline)", mib(baseline));
    std::printf("  %-32s %8.1f MiB  (%.3f x baseline)\n", ("after capture " + std::to_string(kMilestone)).c_str(),
                mib(at_milestone), ratio(at_milestone));
    std::printf("  %-32s %8.1f MiB  (%.3f x baseline)\n", ("after capture " + std::to_string(kCaptures)).c_str(),
                mib(at_end), ratio(at_end));
    std::printf("  %-32s %8ld KiB  (goal <= %ld KiB)\n",
                ("growth over the last " + std::to_string(kCaptures - kMilestone)).c_str(), growth, kGoalGrowthKib);
    std::printf("  %-32s %8.1f ms\n", "mean time per capture", seconds * 1000.0 / kCaptures);
    if (growth > kGoalGrowthKib) {
        std::printf("  goal missed\n");
        return 1;
    }
    return 0;
}
