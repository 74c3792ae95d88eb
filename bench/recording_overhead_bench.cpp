// What recording costs: vantoreld and the capture helper recording a static window at a 10 s
// interval, first with an OCR worker that answers at once (the capture path alone: CPU % of one
// core from /proc utime+stime, peak RSS of each process), against the same daemon idle for the
// same time; then with the real OCR worker over a page of text, where byte-identical stills
// share one OCR run: the runs saved and the CPU per minute of recording with the sharing and
// as it would be without (every saved run costing what a worker run cost here).
// VANTOREL_BENCH_RECORD_SECONDS sets each phase's length (300 by default). Run inside
// scripts/test-session.
#include "vantorel/test_support/build_paths.hpp"
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/fake_capture_helper.hpp"
#include "vantorel/test_support/proc_readings.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/x11_window.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vantorel::test_support::DaemonProcess;

using vantorel::test_support::ProcStat;

// The CPU times of a process and of the children it has waited for; none once it is gone.
ProcStat cpu_times(pid_t pid) {
    return vantorel::test_support::read_proc_stat(pid).value_or(ProcStat{});
}

std::uint64_t peak_rss_kib(pid_t pid) {
    return std::uint64_t(vantorel::test_support::read_proc_status(pid, "VmHWM").value_or(0));
}

std::optional<pid_t> helper_of(pid_t daemon) {
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(daemon) / "task")) {
        std::ifstream children(task.path() / "children");
        for (pid_t child = 0; children >> child;) {
            std::ifstream comm(fs::path("/proc") / std::to_string(child) / "comm");
            std::string name;
            std::getline(comm, name);
            if (name.starts_with("VantorelCapture")) return child;
        }
    }
    return std::nullopt;
}

struct Phase {
    double seconds = 0;
    double daemon_cpu = 0;   // the daemon's own CPU seconds
    double workers_cpu = 0;  // CPU seconds of the OCR workers it ran and reaped
    double helper_cpu = 0;
    std::uint64_t daemon_peak_kib = 0;
    std::uint64_t helper_peak_kib = 0;
    std::size_t stills = 0;
    std::size_t ocr_runs = 0;
};

std::unique_ptr<DaemonProcess> start_daemon(const fs::path& root, const std::map<std::string, std::string>& env) {
    DaemonProcess::Options options;
    options.environment = env;
    auto daemon = std::make_unique<DaemonProcess>(root / "run" / "vantorel.sock", root / "data", options);
    if (!daemon->wait_until_listening()) {
        std::fprintf(stderr, "vantoreld did not start:\n%s", daemon->error_output().c_str());
        std::exit(1);
    }
    return daemon;
}

// Runs one daemon for `seconds`, recording or idle, and reads what it cost.
Phase run_phase(const fs::path& root, const std::map<std::string, std::string>& env, int seconds, bool record) {
    auto daemon = start_daemon(root, env);
    Phase phase;
    std::optional<pid_t> helper;
    std::string session_id;
    if (record) {
        const auto started = daemon->connect().call(R"({"type":"record_start"})");
        if (started["ok"] != true) {
            std::fprintf(stderr, "record_start failed: %s\n%s", started.dump().c_str(), daemon->error_output().c_str());
            std::exit(1);
        }
        session_id = started["data"]["session"]["id"];
        helper = helper_of(daemon->pid());
    }
    const ProcStat daemon_before = cpu_times(daemon->pid());
    const ProcStat helper_before = helper ? cpu_times(*helper) : ProcStat{};
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    phase.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const ProcStat daemon_after = cpu_times(daemon->pid());
    phase.daemon_cpu = daemon_after.own_cpu_seconds - daemon_before.own_cpu_seconds;
    phase.workers_cpu = daemon_after.children_cpu_seconds - daemon_before.children_cpu_seconds;
    phase.daemon_peak_kib = peak_rss_kib(daemon->pid());
    if (helper) {
        phase.helper_cpu = cpu_times(*helper).own_cpu_seconds - helper_before.own_cpu_seconds;
        phase.helper_peak_kib = peak_rss_kib(*helper);
    }
    if (record) {
        const auto moments = daemon->connect().call(
            json{{"type", "recall_window"}, {"session_id", session_id}, {"center_ms", 0}, {"limit", 200}}.dump());
        phase.stills = moments["data"].size();
        const json jobs = daemon->connect().call(R"({"type":"jobs_list"})");
        for (const auto& job : jobs["data"]) {
            phase.ocr_runs += job["capability"] == "ocr";
        }
    }
    (void)daemon->connect().call(R"({"type":"shutdown"})");
    (void)daemon->wait_for_exit(std::chrono::seconds(60));
    return phase;
}

double percent_of_core(double cpu_seconds, double seconds) {
    return seconds > 0 ? 100.0 * cpu_seconds / seconds : 0;
}

}  // namespace

int main() {
    int seconds = 300;
    if (const char* configured = std::getenv("VANTOREL_BENCH_RECORD_SECONDS")) seconds = std::atoi(configured);
    if (seconds <= 0) seconds = 300;

    const vantorel::test_support::PrivateKeyringAccount keyring_account;
    const vantorel::test_support::TempDir root;
    const fs::path instant_ocr = vantorel::test_support::write_fake_capture_helper(
        root.path(), R"(cat >/dev/null; echo '{"protocol_version":1,"output":{"type":"ocr","text":"","regions":[]}}')",
        "instant-ocr-worker");
    vantorel::test_support::ChildProcess page(vantorel::test_support::binary_dir() / "tests" / "vantorel-text-window",
                                              {"vantorel-bench-page", "Quarterly planning notes for the static page"});
    if (page.read_line(std::chrono::seconds(30)) != "ready") {
        std::fprintf(stderr, "the text window did not come up\n");
        return 1;
    }

    const std::map<std::string, std::string> fake_ocr{{"VANTOREL_CAPTURE_INTERVAL_SECONDS", "10"},
                                                      {"VANTOREL_NATIVE_MODEL_WORKER", instant_ocr.string()}};
    const Phase idle = run_phase(root.path() / "idle", fake_ocr, seconds, false);
    const Phase capture = run_phase(root.path() / "capture", fake_ocr, seconds, true);
    const double idle_percent = percent_of_core(idle.daemon_cpu, idle.seconds);
    const double capture_percent =
        percent_of_core(capture.daemon_cpu + capture.workers_cpu + capture.helper_cpu, capture.seconds);
    std::printf("capture overhead, 10 s interval, instant OCR, %.0f s:\n", capture.seconds);
    std::printf("  daemon + helper: %.3f %% of one core (daemon %.3f %%, helper %.3f %%), %zu stills\n",
                capture_percent, percent_of_core(capture.daemon_cpu, capture.seconds),
                percent_of_core(capture.helper_cpu, capture.seconds), capture.stills);
    std::printf("  peak RSS: daemon %.1f MiB, helper %.1f MiB\n", capture.daemon_peak_kib / 1024.0,
                capture.helper_peak_kib / 1024.0);
    std::printf("  baseline, the idle daemon: %.3f %% of one core, peak RSS %.1f MiB; ratio %.2f\n", idle_percent,
                idle.daemon_peak_kib / 1024.0, idle_percent > 0 ? capture_percent / idle_percent : 0.0);

    const Phase real = run_phase(root.path() / "real", {{"VANTOREL_CAPTURE_INTERVAL_SECONDS", "10"}}, seconds, true);
    const std::size_t saved = real.stills > real.ocr_runs ? real.stills - real.ocr_runs : 0;
    const double per_run = real.ocr_runs > 0 ? real.workers_cpu / static_cast<double>(real.ocr_runs) : 0;
    const double minutes = real.seconds / 60.0;
    const double with_reuse = real.daemon_cpu + real.workers_cpu + real.helper_cpu;
    const double without_reuse = with_reuse + static_cast<double>(saved) * per_run;
    std::printf("real OCR over a static page, %.0f s: %zu stills, %zu OCR runs, %zu runs saved (%.2f s CPU a run)\n",
                real.seconds, real.stills, real.ocr_runs, saved, per_run);
    std::printf("  CPU per minute of recording: %.2f s with the sharing, %.2f s without; ratio %.2f\n",
                minutes > 0 ? with_reuse / minutes : 0, minutes > 0 ? without_reuse / minutes : 0,
                without_reuse > 0 ? with_reuse / without_reuse : 0);
    ::kill(page.pid(), SIGTERM);
    (void)page.wait();
    return 0;
}
