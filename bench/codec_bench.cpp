// Bytes per still of packed GOPs, on 120 rendered 1920x1080 screen stills (a document read with
// scroll stops, a manual page paged through in a terminal, typing in an editor, switches between
// applications), each stored as the capture helper stores it (JPEG quality 95, 4:2:0) and then
// converted and packed by this codebase in closed groups of 30. The baseline is the reference
// tool, ffmpeg with librav1e, given the same I420 frames and the same settings (speed 8,
// quantizer 100, 4 tiles, one thread, key-frame interval 30, low latency) in the same run; ours
// also codes every frame after the key frame as a switch frame, which keeps the encoder to one
// reference picture for about 1 % more bytes. Goal: our bytes within 5 % of ffmpeg's. Also prints the encoder's CPU
// seconds per still and the ratio against the JPEG stills, and the daemon's peak resident set while it packs a group
// against ffmpeg's own peak on one group (goal: the daemon at most 200 MB). Exits 1 when the
// bytes goal is missed.
#include <sys/resource.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ffmpeg_av1_baseline.hpp"
#include "screen_corpus.hpp"
#include "vantorel/codec/encoder.hpp"
#include "vantorel/codec/ivf.hpp"
#include "vantorel/codec/jpeg.hpp"
#include "vantorel/keychain/libsecret_store.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace {

namespace bench = vantorel::bench;
using vantorel::codec::I420Image;

constexpr std::size_t gop_length = 30;
constexpr double goal_bytes_ratio = 1.05;
constexpr double goal_read_ratio = 1.3;
constexpr double goal_packing_peak_mb = 200;

// ---- measuring ----------------------------------------------------------------------------

using bench::cpu_seconds;
using bench::now_seconds;
using Run = bench::EncodeRun;

double megabytes(std::uint64_t bytes) {
    return double(bytes) / 1e6;
}

Run pack_with_codec(const std::vector<I420Image>& stills) {
    vantorel::codec::Av1GopEncoder encoder;
    encoder.speed = 8;
    encoder.quantizer = 100;
    encoder.tiles = 4;
    Run run;
    for (std::size_t first = 0; first < stills.size(); first += gop_length) {
        std::vector<vantorel::codec::GopFrameInput> frames;
        for (std::size_t i = first; i < std::min(stills.size(), first + gop_length); ++i) {
            frames.push_back({.moment_id = "m",
                              .captured_at_ms = 0,
                              .width = stills[i].width,
                              .height = stills[i].height,
                              .i420 = stills[i].data.span()});
        }
        // The process's CPU time, so that the encoder's worker thread is counted with the caller.
        const double cpu = cpu_seconds(RUSAGE_SELF);
        const double wall = now_seconds();
        auto gop = encoder.encode_closed_gop(frames);
        run.cpu += cpu_seconds(RUSAGE_SELF) - cpu;
        run.wall += now_seconds() - wall;
        if (!gop) {
            std::fprintf(stderr, "codec_bench: encode failed: %s\n", gop.error().text().c_str());
            std::exit(2);
        }
        run.bytes += gop->ivf.size();
    }
    return run;
}

// ---- reading a frame back ------------------------------------------------------------------

// One "exact" read of the group's last frame through the daemon's socket; seconds.
double socket_read_seconds(vantorel::test_support::DaemonProcess& daemon, const std::string& request) {
    const double start = now_seconds();
    auto client = daemon.connect();
    client.send(request);
    const auto header = client.read_json();
    if (!header || !(*header)["ok"].get<bool>()) {
        std::fprintf(stderr, "codec_bench: read_gop_frame failed: %s\n", header ? header->dump().c_str() : "no reply");
        std::exit(2);
    }
    (void)client.read_bytes((*header)["data"]["byte_length"].get<std::size_t>());
    return now_seconds() - start;
}

// Packs the first group of the corpus inside the real daemon, printing the daemon's peak resident
// set against `baseline_peak_kib`, then reads GOP index 29 "exact" through the socket and, with
// the daemon stopped, reads and slices the same artifact here.
void compare_frame_reads(const std::vector<std::vector<std::uint8_t>>& jpegs, const std::filesystem::path& root,
                         long baseline_peak_kib) {
    using vantorel::test_support::DaemonProcess;
    const vantorel::test_support::PrivateKeyringAccount account;
    const auto data_dir = root / "data";
    const std::int64_t start_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() -
        3 * 3'600'000;
    {
        vantorel::keychain::LibsecretStore keyring;
        vantorel::store::LinuxKeychainProvider keys(keyring, vantorel::common::Environment::of_this_process());
        auto vault = vantorel::store::Vault::open({.data_dir = data_dir}, keys);
        if (!vault) std::exit(2);
        auto session = (*vault)->moments().create_session(start_ms);
        for (std::size_t i = 0; i < gop_length; ++i) {
            if (!(*vault)->moments().insert(session->id, start_ms + std::int64_t(i) * 10'000, "image/jpeg", jpegs[i])) {
                std::exit(2);
            }
        }
    }
    DaemonProcess daemon(root / "run" / "vantorel.sock", data_dir,
                         {.environment = {{"VANTOREL_GOP_HOT_MIN_STILLS", "0"}, {"VANTOREL_GOP_TEST_DELAY_MS", "20"}},
                          .open_file_limit = std::nullopt});
    if (!daemon.wait_until_listening()) std::exit(2);
    const std::uint64_t started_rss = daemon.memory_reading("VmRSS");
    std::string segment;
    for (int waited = 0; waited < 6'000 && segment.empty(); ++waited) {
        const auto moments = daemon.connect().call(R"({"type":"sessions_list"})");
        const auto listed = daemon.connect().call(R"({"type":"moments_list","session_id":")" +
                                                  moments["data"][0]["id"].get<std::string>() + "\"}");
        if (listed["data"][0].contains("gop")) segment = listed["data"][0]["gop"]["segment_id"];
        if (segment.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (segment.empty()) std::exit(2);
    const double packing_peak = megabytes(daemon.memory_reading("VmHWM"));
    const double baseline_peak = megabytes(std::uint64_t(baseline_peak_kib) * 1024);
    std::printf(
        "daemon peak RSS packing one group: %.1f MB (%.1f MB at start; goal <= %.0f MB); "
        "baseline ffmpeg -c:v librav1e on one group %.1f MB; ratio %.2f\n",
        packing_peak, megabytes(started_rss), goal_packing_peak_mb, baseline_peak, packing_peak / baseline_peak);
    constexpr int reads = 20;
    const std::string request = R"({"type":"read_gop_frame","segment_id":")" + segment + R"(","index":)" +
                                std::to_string(gop_length - 1) +
                                R"(,"mode":"exact"})"
                                "\n";
    (void)socket_read_seconds(daemon, request);
    double socket = 0;
    for (int i = 0; i < reads; ++i) socket += socket_read_seconds(daemon, request);
    (void)daemon.connect().call(R"({"type":"shutdown"})");
    (void)daemon.wait_for_exit();

    vantorel::keychain::LibsecretStore keyring;

    vantorel::store::LinuxKeychainProvider keys(keyring, vantorel::common::Environment::of_this_process());
    auto vault = vantorel::store::Vault::open({.data_dir = data_dir}, keys);
    if (!vault) std::exit(2);
    double in_process = 0;
    for (int i = 0; i <= reads; ++i) {
        const double began = now_seconds();
        auto stored = (*vault)->gop_segments().read_gop_artifact(segment);
        auto slice = stored ? vantorel::codec::slice_ivf(stored->bytes.span(), gop_length - 1)
                            : vantorel::codec::IvfResult<vantorel::common::SecureBuffer>(
                                  std::unexpected(vantorel::codec::IvfError::BadMagic{}));
        if (!slice) std::exit(2);
        if (i > 0) in_process += now_seconds() - began;
    }
    std::printf("read_gop_frame exact #%zu: socket %.2f ms, in-process read+slice %.2f ms\n", gop_length - 1,
                socket / reads * 1e3, in_process / reads * 1e3);
    std::printf("ratio socket/in-process read: %.3f (goal <= %.2f)\n", socket / in_process, goal_read_ratio);
}

void print_run(const char* name, const Run& run, std::size_t stills) {
    std::printf("%-28s %9.0f bytes/still  %6.3f cpu s/still  %6.3f wall s/still\n", name,
                double(run.bytes) / double(stills), run.cpu / double(stills), run.wall / double(stills));
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    const double render_start = now_seconds();
    std::uint64_t jpeg_bytes = 0;
    std::vector<I420Image> stills;
    std::vector<std::vector<std::uint8_t>> jpegs;
    for (int i = 0; i < vantorel::bench::corpus_stills; ++i) {
        const auto& jpeg = jpegs.emplace_back(vantorel::bench::capture_jpeg(vantorel::bench::render_still(i)));
        jpeg_bytes += jpeg.size();
        auto image = vantorel::codec::jpeg_to_i420(jpeg);
        if (!image) {
            std::fprintf(stderr, "codec_bench: conversion failed: %s\n", image.error().text().c_str());
            return 2;
        }
        stills.push_back(std::move(*image));
    }
    const std::size_t count = stills.size();
    std::printf("corpus: %zu stills %dx%d rendered in %.1f s; JPEG q95 %.0f bytes/still\n", count,
                vantorel::bench::screen_width, vantorel::bench::screen_height, now_seconds() - render_start,
                double(jpeg_bytes) / double(count));

    const vantorel::test_support::TempDir dir;
    const Run ours = pack_with_codec(stills);
    const Run ffmpeg = bench::encode_with_ffmpeg(stills, gop_length, dir.path());
    print_run("vantorel codec (rav1e)", ours, count);
    print_run("baseline ffmpeg -c:v librav1e", ffmpeg, count);

    const double bytes_ratio = double(ours.bytes) / double(ffmpeg.bytes);
    std::printf("ratio bytes codec/ffmpeg: %.4f (goal <= %.2f)\n", bytes_ratio, goal_bytes_ratio);
    std::printf("ratio cpu codec/ffmpeg: %.3f\n", ours.cpu / ffmpeg.cpu);
    std::printf("ratio JPEG/packed: %.2fx smaller\n", double(jpeg_bytes) / double(ours.bytes));
    std::printf("packer encoder cpu: %.3f s/still\n", ours.cpu / double(count));
    compare_frame_reads(jpegs, dir.path(), ffmpeg.peak_kib);
    return bytes_ratio <= goal_bytes_ratio ? 0 : 1;
}
