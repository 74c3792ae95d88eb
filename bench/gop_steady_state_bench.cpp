// What packing costs a running daemon: 120 rendered 1920x1080 screen stills (screen_corpus.hpp),
// 10 s apart in one session three hours old, stored as capture stores them, are packed by the
// real vantoreld's own packer thread in closed groups of 30. Prints the bytes stored per still
// beside the daemon's peak resident set (VmHWM) while it packs, and its resident set once
// started; and the daemon's CPU seconds per still packed (every thread of the process, from its
// listening to its last segment ready) beside ffmpeg with librav1e encoding the same planes in
// the same groups with the same speed, quantizer, tiles and threads (ffmpeg_av1_baseline.hpp),
// with the bytes of both. The baseline for bytes is every still its own one-frame group, from the
// same encoder with the packer's settings over the same stills, in this run (goal: at most half
// its bytes per still); the goal for memory is a peak of at most 200 MB; the goal for CPU is at
// most 1.2 times ffmpeg's a still. Exits 1 when a goal is missed.
#include <QGuiApplication>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ffmpeg_av1_baseline.hpp"
#include "screen_corpus.hpp"
#include "vantorel/codec/encoder.hpp"
#include "vantorel/codec/jpeg.hpp"
#include "vantorel/keychain/libsecret_store.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/proc_readings.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace {

namespace bench = vantorel::bench;
using vantorel::test_support::DaemonProcess;

constexpr std::int64_t kIntervalMs = 10'000;
constexpr std::uint64_t kGroup = 30;
constexpr double kGoalRatio = 0.5;
constexpr double kGoalPeakMb = 200;
constexpr double kGoalCpuRatio = 1.2;

struct Outcome {
    std::uint64_t packed_stills = 0;
    std::uint64_t segment_bytes = 0;
    std::uint64_t segments = 0;
};

double per_still(const Outcome& outcome) {
    return outcome.packed_stills == 0 ? 0.0 : double(outcome.segment_bytes) / double(outcome.packed_stills);
}

double megabytes(std::uint64_t bytes) {
    return double(bytes) / 1e6;
}

[[noreturn]] void give_up(const char* why) {
    std::fprintf(stderr, "gop_steady_state_bench: %s\n", why);
    std::exit(2);
}

std::shared_ptr<vantorel::store::Vault> open_vault(const std::filesystem::path& data_dir) {
    vantorel::keychain::LibsecretStore keyring;
    vantorel::store::LinuxKeychainProvider keys(keyring, vantorel::common::Environment::of_this_process());
    auto vault = vantorel::store::Vault::open({.data_dir = data_dir}, keys);
    if (!vault) give_up("the vault does not open");
    return std::move(*vault);
}

struct DaemonRun {
    std::set<std::string> segments;
    std::uint64_t started_rss = 0;
    std::uint64_t peak = 0;
    double packing_cpu = 0;  // seconds, the whole process, while it packed
};

double process_cpu(const DaemonProcess& daemon) {
    const auto stat = vantorel::test_support::read_proc_stat(daemon.pid());
    if (!stat) give_up("the daemon's CPU time cannot be read");
    return stat->own_cpu_seconds;
}

// Starts the daemon over the filled vault and waits until its packer has packed every still.
DaemonRun pack_in_the_daemon(const std::filesystem::path& root, std::size_t stills) {
    DaemonProcess daemon(root / "run" / "vantorel.sock", root / "data",
                         {.environment = {{"VANTOREL_GOP_HOT_MIN_STILLS", "0"}, {"VANTOREL_GOP_TEST_DELAY_MS", "20"}},
                          .open_file_limit = std::nullopt});
    if (!daemon.wait_until_listening()) give_up("the daemon does not listen");
    DaemonRun run{.started_rss = daemon.memory_reading("VmRSS")};
    const double started_cpu = process_cpu(daemon);
    const auto session = daemon.connect().call(R"({"type":"sessions_list"})")["data"][0]["id"].get<std::string>();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(30);
    for (;;) {
        const auto status = daemon.connect().call(R"({"type":"pack_status"})");
        if (status["data"]["failed_jobs"].get<std::uint64_t>() > 0) give_up("a pack job failed");
        if (status["data"]["ready_segments"].get<std::uint64_t>() * kGroup >= stills) break;
        if (std::chrono::steady_clock::now() > deadline) give_up("packing took longer than 30 minutes");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    run.packing_cpu = process_cpu(daemon) - started_cpu;
    run.peak = daemon.memory_reading("VmHWM");
    const auto moments = daemon.connect().call(R"({"type":"moments_list","session_id":")" + session + "\"}");
    for (const auto& moment : moments["data"]) {
        if (moment.contains("gop")) run.segments.insert(moment["gop"]["segment_id"].get<std::string>());
    }
    (void)daemon.connect().call(R"({"type":"shutdown"})");
    (void)daemon.wait_for_exit();
    return run;
}

Outcome stored_segments(const std::filesystem::path& data_dir, const std::set<std::string>& segments) {
    const auto vault = open_vault(data_dir);
    Outcome outcome;
    for (const std::string& id : segments) {
        auto segment = vault->gop_segments().gop_segment_view(id);
        auto bytes = vault->gop_segments().read_gop_artifact(id);
        if (!segment || !bytes) give_up("a packed segment does not read back");
        outcome.packed_stills += segment->frames.size();
        outcome.segment_bytes += bytes->bytes.size();
        ++outcome.segments;
    }
    return outcome;
}

// Each still encoded as a group of its own.
Outcome one_frame_groups(const std::vector<std::vector<std::uint8_t>>& stills) {
    const vantorel::codec::Av1GopEncoder encoder;
    Outcome outcome;
    for (std::size_t i = 0; i < stills.size(); ++i) {
        auto picture = vantorel::codec::jpeg_to_i420(stills[i]);
        if (!picture) give_up("a still does not decode");
        const vantorel::codec::GopFrameInput frame{.moment_id = "still",
                                                   .captured_at_ms = std::int64_t(i),
                                                   .width = picture->width,
                                                   .height = picture->height,
                                                   .i420 = picture->data.span()};
        auto gop = encoder.encode_closed_gop(std::span(&frame, 1));
        if (!gop) give_up("a one-frame group does not encode");
        outcome.packed_stills += 1;
        outcome.segment_bytes += gop->ivf.span().size();
        ++outcome.segments;
    }
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    std::vector<std::vector<std::uint8_t>> stills;
    for (int i = 0; i < bench::corpus_stills; ++i) stills.push_back(bench::capture_jpeg(bench::render_still(i)));

    const vantorel::test_support::PrivateKeyringAccount account;
    const vantorel::test_support::TempDir root;
    {
        const auto vault = open_vault(root.path() / "data");
        const std::int64_t start_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count() -
            3 * 3'600'000;
        auto session = vault->moments().create_session(start_ms);
        if (!session) give_up("no session");
        for (std::size_t i = 0; i < stills.size(); ++i) {
            if (!vault->moments().insert(session->id, start_ms + std::int64_t(i) * kIntervalMs, "image/jpeg",
                                         stills[i])) {
                give_up("a still is not stored");
            }
        }
    }
    // The same planes the packer encodes, from the same stills, for the reference encoder.
    std::vector<vantorel::codec::I420Image> planes;
    for (const auto& still : stills) {
        auto picture = vantorel::codec::jpeg_to_i420(still);
        if (!picture) give_up("a still does not decode");
        planes.push_back(std::move(*picture));
    }
    const vantorel::test_support::TempDir scratch;
    const bench::EncodeRun reference = bench::encode_with_ffmpeg(planes, kGroup, scratch.path());
    planes.clear();

    const DaemonRun run = pack_in_the_daemon(root.path(), stills.size());
    const Outcome ours = stored_segments(root.path() / "data", run.segments);
    const Outcome baseline = one_frame_groups(stills);

    std::printf("packing in vantoreld, %zu stills %dx%d, %lld s apart\n", stills.size(), bench::screen_width,
                bench::screen_height, static_cast<long long>(kIntervalMs / 1000));
    std::printf(
        "  groups of up to %llu: %llu stills in %llu segments, %.0f bytes/still; daemon peak RSS %.1f MB "
        "(%.1f MB once started; goal <= %.0f MB)\n",
        static_cast<unsigned long long>(kGroup), static_cast<unsigned long long>(ours.packed_stills),
        static_cast<unsigned long long>(ours.segments), per_still(ours), megabytes(run.peak),
        megabytes(run.started_rss), kGoalPeakMb);
    std::printf("  one-frame groups (baseline): %llu stills in %llu segments, %.0f bytes/still\n",
                static_cast<unsigned long long>(baseline.packed_stills),
                static_cast<unsigned long long>(baseline.segments), per_still(baseline));
    const double ratio = per_still(baseline) == 0.0 ? 0.0 : per_still(ours) / per_still(baseline);
    std::printf("  ratio %.3f (goal at most %.2f)\n", ratio, kGoalRatio);

    const double ours_cpu = ours.packed_stills == 0 ? 0.0 : run.packing_cpu / double(ours.packed_stills);
    const double reference_cpu = reference.cpu / double(stills.size());
    const double reference_bytes = double(reference.bytes) / double(stills.size());
    std::printf("  daemon while packing: %.3f cpu s/still, %.0f bytes/still\n", ours_cpu, per_still(ours));
    std::printf("  baseline ffmpeg -c:v librav1e, same planes and groups: %.3f cpu s/still, %.0f bytes/still\n",
                reference_cpu, reference_bytes);
    const double cpu_ratio = reference_cpu == 0.0 ? 0.0 : ours_cpu / reference_cpu;
    std::printf("  ratio cpu %.3f (goal at most %.2f), bytes %.3f\n", cpu_ratio, kGoalCpuRatio,
                reference_bytes == 0.0 ? 0.0 : per_still(ours) / reference_bytes);
    const bool met = ours.packed_stills == stills.size() && ratio <= kGoalRatio && megabytes(run.peak) <= kGoalPeakMb &&
                     cpu_ratio <= kGoalCpuRatio;
    return met ? 0 : 1;
}
