// What recording sound costs: the real capture helper recording both tracks (the default sink's
// monitor and the default source, AAC at 48000 Hz and 96 kb/s) under the test session's
// PulseAudio, against ffmpeg capturing the same two sources and encoding each to AAC at the same
// rate and bitrate, and against the helper with audio off. Each process's CPU is read from
// /proc over the same window after a warm-up, as a share of one core. Goal: the helper with
// audio at most 1.2x ffmpeg. VANTOREL_BENCH_AUDIO_SECONDS sets the window (default 30). Run
// inside scripts/test-session.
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

#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/proc_readings.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vantorel::test_support::ChildProcess;

constexpr double kGoalRatio = 1.2;
constexpr auto kWarmUp = std::chrono::seconds(3);

std::chrono::seconds window_length() {
    const char* value = std::getenv("VANTOREL_BENCH_AUDIO_SECONDS");
    const int seconds = value != nullptr ? std::atoi(value) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 30);
}

// The share of one core `pid` used over the window, after the warm-up.
std::optional<double> core_share(pid_t pid, std::chrono::seconds window) {
    std::this_thread::sleep_for(kWarmUp);
    const auto before = vantorel::test_support::read_proc_stat(pid);
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    const auto after = vantorel::test_support::read_proc_stat(pid);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!before || !after) return std::nullopt;
    return (after->own_cpu_seconds - before->own_cpu_seconds) / seconds;
}

// The helper with or without audio; its sound starts once it knows the excluded applications.
std::optional<double> helper_share(const fs::path& output, bool audio, std::chrono::seconds window) {
    std::vector<std::string> arguments = {"--output-dir", output.string()};
    if (!audio) arguments.push_back("--no-audio");
    ChildProcess helper(vantorel::test_support::binary_dir() / "bin" / "VantorelCaptureShim", arguments);
    const auto ready = helper.read_line(std::chrono::seconds(30));
    if (!ready || nlohmann::json::parse(*ready, nullptr, false).value("event", "") != "ready") {
        std::fprintf(stderr, "audio_capture_bench: the helper did not start: %s\n",
                     helper.read_stderr(std::chrono::seconds(5)).c_str());
        return std::nullopt;
    }
    helper.write("{\"command\":\"set_excluded_bundles\",\"bundle_ids\":[]}\n");
    const auto share = core_share(helper.pid(), window);
    helper.write("{\"command\":\"stop\"}\n");
    const auto ending = helper.finish(std::chrono::seconds(30));
    if (ending.status != 0) {
        std::fprintf(stderr, "audio_capture_bench: the helper failed:\n%s", ending.log.c_str());
        return std::nullopt;
    }
    return share;
}

// ffmpeg capturing the same two sources, each encoded to its own M4A file; it ends on SIGINT,
// writing both files out as it would at the end of a recording.
std::optional<double> ffmpeg_share(const fs::path& output, std::chrono::seconds window) {
    std::vector<std::string> arguments = {"-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    const auto source = [&](const char* device) {
        arguments.insert(arguments.end(), {"-f", "pulse", "-sample_rate", "48000", "-channels", "2", "-i", device});
    };
    const auto track = [&](const char* map, const fs::path& file) {
        arguments.insert(arguments.end(),
                         {"-map", map, "-c:a", "aac", "-b:a", "96k", "-ar", "48000", "-f", "ipod", file.string()});
    };
    source("@DEFAULT_MONITOR@");
    source("default");
    track("0:a", output / "system_audio.m4a");
    track("1:a", output / "microphone.m4a");
    ChildProcess ffmpeg("ffmpeg", arguments);
    const auto share = core_share(ffmpeg.pid(), window);
    ::kill(ffmpeg.pid(), SIGINT);
    // ffmpeg reports the signal in its exit status; the files show whether it ended well.
    const auto ending = ffmpeg.finish(std::chrono::seconds(30));
    const auto written = [&](const char* name) {
        std::error_code error;
        return fs::is_regular_file(output / name, error) && fs::file_size(output / name, error) > 0;
    };
    if (!written("system_audio.m4a") || !written("microphone.m4a")) {
        std::fprintf(stderr, "audio_capture_bench: ffmpeg failed (exit %d):\n%s", ending.status, ending.log.c_str());
        return std::nullopt;
    }
    return share;
}

}  // namespace

int main() {
    if (std::getenv("DISPLAY") == nullptr || std::getenv("PULSE_SERVER") == nullptr) {
        std::fprintf(stderr, "audio_capture_bench: needs scripts/test-session\n");
        return 1;
    }
    const auto window = window_length();
    const vantorel::test_support::TempDir temp;
    for (const char* folder : {"with-audio", "no-audio", "ffmpeg"}) fs::create_directories(temp.path() / folder);
    const auto with_audio = helper_share(temp.path() / "with-audio", true, window);
    const auto without_audio = helper_share(temp.path() / "no-audio", false, window);
    const auto baseline = ffmpeg_share(temp.path() / "ffmpeg", window);
    if (!with_audio || !without_audio || !baseline) return 1;

    const double ratio = *with_audio / *baseline;
    std::printf("both tracks, AAC 48000 Hz 96 kb/s, %lld s window, %% of one core\n",
                static_cast<long long>(window.count()));
    std::printf("  helper with audio     %6.3f %%\n", 100 * *with_audio);
    std::printf("  helper without audio  %6.3f %%\n", 100 * *without_audio);
    std::printf("  baseline ffmpeg       %6.3f %%\n", 100 * *baseline);
    std::printf("ratio helper with audio / ffmpeg: %.2f (goal <= %.1f)\n", ratio, kGoalRatio);
    return 0;
}
