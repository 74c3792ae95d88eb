// Memory the request decoder takes for one line of the largest size the daemon reads (16 MiB),
// measured as the peak resident set while decoding less the resident set just before, each run
// in a fresh child process. The baseline is one plain copy of the same line. Goal: no line makes
// the decoder's peak grow by more than 4 times the line's length. Exits 1 when a line misses it.
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/protocol/request_decoder.hpp"
#include "vantorel/protocol/request_framing.hpp"
#include "vantorel/test_support/proc_readings.hpp"

namespace {

constexpr double kGoalTimesLine = 4.0;

struct Measure {
    long growth_bytes = -1;
    double seconds = 0;
};

// A field of /proc/self/status, in bytes.
long status_bytes(std::string_view field) {
    const auto kib = vantorel::test_support::read_proc_status(::getpid(), field);
    return kib ? *kib * 1024 : -1;
}

// Runs the work in a child, which already holds the line, and reports its peak growth.
Measure measure(const std::function<void()>& work) {
    int channel[2];
    if (pipe(channel) != 0) std::abort();
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // Free memory the heap still holds would hide what the work takes.
        malloc_trim(0);
        const long before = status_bytes("VmRSS");
        {
            // Resets the peak (VmHWM) to the current resident set.
            std::ofstream("/proc/self/clear_refs") << "5";
        }
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto stop = std::chrono::steady_clock::now();
        const Measure result{status_bytes("VmHWM") - before, std::chrono::duration<double>(stop - start).count()};
        (void)!write(channel[1], &result, sizeof result);
        _exit(0);
    }
    close(channel[1]);
    Measure result;
    if (read(channel[0], &result, sizeof result) != sizeof result) result.growth_bytes = -1;
    close(channel[0]);
    waitpid(child, nullptr, 0);
    return result;
}

std::string filled(std::string_view head, std::string_view item, std::string_view tail) {
    std::string line(head);
    while (line.size() + item.size() + tail.size() <= vantorel::protocol::kMaxRequestLineBytes) line += item;
    line += tail;
    return line;
}

}  // namespace

int main() {
    struct Case {
        const char* name;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"small integers, array form", filled(R"(["status",0)", ",0", "]")},
        {"small integers, ignored member", filled(R"({"type":"status","x":[0)", ",0", "]}")},
        {"empty objects, ignored member", filled(R"({"type":"status","x":[{})", ",{}", "]}")},
        {"one long chat message", filled(R"(["chat_send",null,")", "m", R"("])")},
        {"longest chat message taken",
         R"(["chat_send",null,")" + std::string(vantorel::protocol::kMaxRequestTextBytes, 'm') + R"("])"},
    };

    std::printf("%-32s %10s %12s %10s %10s %10s\n", "line", "MiB", "peak MiB", "x line", "x copy", "ms");
    bool met = true;
    for (const Case& c : cases) {
        volatile std::size_t sink = 0;
        const Measure copy = measure([&] { sink = std::string(c.line).size(); });
        const Measure decode = measure([&] {
            auto decoded = vantorel::protocol::decode_request_line(c.line);
            sink = decoded ? 1 : decoded.error().message().size();
        });
        const double line_mib = static_cast<double>(c.line.size()) / (1 << 20);
        const double times_line = static_cast<double>(decode.growth_bytes) / static_cast<double>(c.line.size());
        const double times_copy = static_cast<double>(decode.growth_bytes) / static_cast<double>(copy.growth_bytes);
        std::printf("%-32s %10.1f %12.1f %10.2f %10.2f %10.1f   (copy: %.1f MiB, %.1f ms)\n", c.name, line_mib,
                    static_cast<double>(decode.growth_bytes) / (1 << 20), times_line, times_copy, decode.seconds * 1000,
                    static_cast<double>(copy.growth_bytes) / (1 << 20), copy.seconds * 1000);
        if (decode.growth_bytes < 0 || times_line > kGoalTimesLine) met = false;
    }
    std::printf("goal: peak growth below %.1f x the line's length: %s\n", kGoalTimesLine, met ? "met" : "MISSED");
    return met ? 0 : 1;
}
