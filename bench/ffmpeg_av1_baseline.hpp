// The reference encoding the packing benchmarks compare with: ffmpeg with librav1e given the same
// I420 planes in closed groups, with the packer's settings (speed 8, quantizer 100, 4 tiles, one
// thread, key-frame interval = the group, low latency), one ffmpeg run a group; its bytes, the CPU
// seconds of its runs and their largest peak resident set. With the clocks both benchmarks read.
// Threading: plain functions; a run blocks its caller.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vantorel/codec/jpeg.hpp"
#include "vantorel/test_support/child_process.hpp"

namespace vantorel::bench {

// CPU seconds, user and system, of RUSAGE_SELF or RUSAGE_CHILDREN (those waited for).
inline double cpu_seconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct EncodeRun {
    std::uint64_t bytes = 0;
    double cpu = 0;
    double wall = 0;
    long peak_kib = 0;  // the largest peak resident set of the encoder's processes
};

// The stills in groups of `group` frames, each group one ffmpeg run; exits the program when one
// fails. Counts the children waited for so far in the peak, so run it before starting others.
inline EncodeRun encode_with_ffmpeg(const std::vector<codec::I420Image>& stills, std::size_t group,
                                    const std::filesystem::path& dir) {
    EncodeRun run;
    for (std::size_t first = 0; first < stills.size(); first += group) {
        const auto raw = dir / "gop.yuv";
        const auto ivf = dir / "gop.ivf";
        const std::size_t last = std::min(stills.size(), first + group);
        {
            std::ofstream out(raw, std::ios::binary);
            for (std::size_t i = first; i < last; ++i) {
                out.write(reinterpret_cast<const char*>(stills[i].data.data()), std::streamsize(stills[i].data.size()));
            }
        }
        const std::string size = std::to_string(stills[first].width) + "x" + std::to_string(stills[first].height);
        const std::string keyint = std::to_string(last - first);
        const double cpu = cpu_seconds(RUSAGE_CHILDREN);
        const double wall = now_seconds();
        const auto result = test_support::run_program({"ffmpeg",
                                                       "-nostdin",
                                                       "-hide_banner",
                                                       "-loglevel",
                                                       "error",
                                                       "-y",
                                                       "-f",
                                                       "rawvideo",
                                                       "-pix_fmt",
                                                       "yuv420p",
                                                       "-s",
                                                       size,
                                                       "-r",
                                                       "1",
                                                       "-i",
                                                       raw.string(),
                                                       "-c:v",
                                                       "librav1e",
                                                       "-speed",
                                                       "8",
                                                       "-qp",
                                                       "100",
                                                       "-tiles",
                                                       "4",
                                                       "-threads",
                                                       "1",
                                                       "-g",
                                                       keyint,
                                                       "-keyint_min",
                                                       keyint,
                                                       "-rav1e-params",
                                                       "low_latency=true",
                                                       "-f",
                                                       "ivf",
                                                       ivf.string()});
        run.cpu += cpu_seconds(RUSAGE_CHILDREN) - cpu;
        run.wall += now_seconds() - wall;
        if (result.exit_code != 0) {
            std::fprintf(stderr, "ffmpeg failed (exit %d)\n", result.exit_code);
            std::exit(2);
        }
        run.bytes += std::filesystem::file_size(ivf);
    }
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    run.peak_kib = usage.ru_maxrss;
    return run;
}

}  // namespace vantorel::bench
