// ping and status against the real vantoreld, one request per connection as the application
// sends them, from 1 and from 32 concurrent clients. Run inside scripts/test-session (the
// daemon opens its vault with a key from the keyring).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace {

using vantorel::test_support::Client;
using vantorel::test_support::DaemonProcess;

DaemonProcess* g_daemon = nullptr;

double percentile(std::vector<double>& samples, double fraction) {
    if (samples.empty()) return 0;
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index), samples.end());
    return samples[index];
}

void one_request_per_connection(benchmark::State& state, std::string line) {
    line += "\n";
    std::vector<double> latencies_us;
    latencies_us.reserve(100000);
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        Client client(g_daemon->socket_path());
        client.send(line);
        const auto reply = client.read_line();
        const auto took = std::chrono::steady_clock::now() - started;
        if (!reply || reply->find("\"ok\":true") == std::string::npos) {
            state.SkipWithError("the daemon did not answer");
            break;
        }
        latencies_us.push_back(std::chrono::duration<double, std::micro>(took).count());
    }
    state.counters["requests_per_second"] =
        benchmark::Counter(static_cast<double>(latencies_us.size()), benchmark::Counter::kIsRate);
    state.counters["p50_us"] = benchmark::Counter(percentile(latencies_us, 0.50), benchmark::Counter::kAvgThreads);
    state.counters["p99_us"] = benchmark::Counter(percentile(latencies_us, 0.99), benchmark::Counter::kAvgThreads);
}

BENCHMARK_CAPTURE(one_request_per_connection, ping, std::string(R"({"type":"ping"})"))
    ->Threads(1)
    ->Threads(32)
    ->UseRealTime();
BENCHMARK_CAPTURE(one_request_per_connection, status, std::string(R"({"type":"status"})"))
    ->Threads(1)
    ->Threads(32)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vantorel::test_support::TempDir root;
    DaemonProcess daemon(root.path() / "run" / "vantorel.sock", root.path() / "data");
    if (!daemon.wait_until_listening()) {
        std::fprintf(stderr, "vantoreld did not start:\n%s", daemon.error_output().c_str());
        return 1;
    }
    g_daemon = &daemon;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    daemon.signal(SIGTERM);
    return daemon.wait_for_exit().code;
}
