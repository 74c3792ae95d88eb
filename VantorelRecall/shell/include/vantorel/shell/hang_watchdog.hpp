// The hang watchdog: a thread that posts a heartbeat to the GUI thread twice a second and judges
// how long ago the last one ran. At 5 s of stall it writes one stack sample of the process
// (eu-stack) to "hang-<time>.txt" in the log directory, once per stall; at 12 s with the overlay
// on screen it ends the process with status 70, so a hung full-screen overlay never holds the
// screen. OverlayVisibility is how the overlay says whether it is up; the application's
// composition root holds the one of each and hands the visibility to the overlay.
// Threading: OverlayVisibility and HangWatchdog::start from any thread; HangJudge is a value.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "vantorel/common/environment.hpp"
#include "vantorel/common/mutex.hpp"

namespace vantorel::shell {

class OverlayVisibility {
public:
    void set(bool visible);
    [[nodiscard]] bool isVisible() const;

private:
    mutable common::Mutex lock_;
    bool visible_ GUARDED_BY(lock_) = false;
};

struct HangJudge {
    enum class Action { none, sample, terminate };

    double sampleAfter;
    double terminateAfter;
    bool sampledThisIncident = false;

    // Ages in seconds; terminate is judged before sampling.
    Action assess(double nowSeconds, double lastHeartbeatSeconds, bool overlayVisible);
};

class HangWatchdog {
public:
    // Judges the stall by whether `overlay` says the overlay is up; both live as long as the
    // process, since the thread holds them. The sampler starts with `environment`, the
    // application's.
    HangWatchdog(const OverlayVisibility& overlay, const common::Environment& environment);
    // Starts the thread once; later calls do nothing.
    void start(const std::filesystem::path& logDirectory);

    // The sample file's name for a time: "hang-2025-01-31T09-15-02Z.txt".
    static std::string reportName(std::time_t time);

private:
    void run(std::filesystem::path logDirectory);
    void captureReport(const std::filesystem::path& logDirectory);

    const OverlayVisibility& overlay_;
    // The sampler's environment as "NAME=value" entries, made once so that a stall costs no
    // more than it must.
    std::vector<std::string> samplerEnvironment_;
    common::Mutex lock_;
    double lastHeartbeat_ GUARDED_BY(lock_) = 0;
    bool started_ GUARDED_BY(lock_) = false;
};

}  // namespace vantorel::shell
