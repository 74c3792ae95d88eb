// ping, status and settings (a reply of about 2 KB) against the real vantoreld over its socket,
// beside a baseline: a minimal epoll line server in C with the daemon's runtime thread count that
// answers every line with the daemon's own reply to that request (bench/line_server_baseline.c).
// Each case runs 1 and 32 concurrent clients, over one persistent connection per client and with
// one connection per request (as the application talks), and prints wall-clock requests per
// second and p50 of both servers with daemon/baseline ratios. Goals: p50 <= 1.5x the baseline
// with one client; with 32 clients and one connection per request, throughput >= 0.6x the
// baseline. Daemon and baseline alternate in short rounds, so machine noise falls on both. Run
// inside scripts/test-session.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace {

using vantorel::test_support::ChildProcess;
using vantorel::test_support::Client;
using vantorel::test_support::DaemonProcess;
using Clock = std::chrono::steady_clock;

constexpr auto kRound = std::chrono::milliseconds(400);
constexpr int kRounds = 9;

enum class Connections { Persistent, PerRequest };

struct Sample {
    double requests_per_second = 0;
    double p50_us = 0;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// `clients` threads send `line` for one round; latencies are per request, connect included when
// each request has its own connection.
std::optional<Sample> run_round(const std::filesystem::path& socket, const std::string& line, int clients,
                                Connections connections) {
    std::atomic<bool> failed{false};
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    const auto started = Clock::now();
    const auto deadline = started + kRound;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            auto& mine = latencies[static_cast<std::size_t>(c)];
            std::optional<Client> persistent;
            if (connections == Connections::Persistent) persistent.emplace(socket);
            while (!failed && Clock::now() < deadline) {
                const auto sent = Clock::now();
                std::optional<Client> own;
                Client& client = persistent ? *persistent : own.emplace(socket);
                client.send(line);
                const auto reply = client.read_line();
                if (!reply || reply->find("\"ok\":true") == std::string::npos) {
                    failed = true;
                    return;
                }
                mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    if (failed) return std::nullopt;
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::vector<double> all;
    for (const auto& mine : latencies) all.insert(all.end(), mine.begin(), mine.end());
    return Sample{static_cast<double>(all.size()) / seconds, median(all)};
}

struct Server {
    const char* name;
    std::filesystem::path socket;
};

// The medians over the rounds of each server, rounds alternating between the two.
bool compare(const Server& daemon, const Server& baseline, const char* request, const std::string& line, int clients,
             Connections connections) {
    std::vector<double> rates[2];
    std::vector<double> p50s[2];
    for (int round = 0; round < kRounds; ++round) {
        for (int s = 0; s < 2; ++s) {
            const Server& server = s == 0 ? daemon : baseline;
            const auto sample = run_round(server.socket, line, clients, connections);
            if (!sample) {
                std::fprintf(stderr, "%s did not answer %s\n", server.name, request);
                return false;
            }
            rates[s].push_back(sample->requests_per_second);
            p50s[s].push_back(sample->p50_us);
        }
    }
    const double rate[2] = {median(rates[0]), median(rates[1])};
    const double p50[2] = {median(p50s[0]), median(p50s[1])};
    std::printf(
        "%-7s %-11s %3d clients  daemon %8.0f req/s p50 %7.1f us | baseline %8.0f req/s p50 %7.1f us | "
        "throughput %.2fx  p50 %.2fx\n",
        request, connections == Connections::Persistent ? "persistent" : "per-request", clients, rate[0], p50[0],
        rate[1], p50[1], rate[0] / rate[1], p50[0] / p50[1]);
    std::fflush(stdout);
    return true;
}

// The daemon's runtime runs one thread per core.
unsigned runtime_threads() {
    return std::max(2u, std::thread::hardware_concurrency());
}

}  // namespace

int main() {
    vantorel::test_support::TempDir root;
    DaemonProcess daemon(root.path() / "run" / "vantorel.sock", root.path() / "data");
    if (!daemon.wait_until_listening()) {
        std::fprintf(stderr, "vantoreld did not start:\n%s", daemon.error_output().c_str());
        return 1;
    }
    const auto baseline_program =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tools" / "line_server_baseline";
    std::printf("daemon/baseline over %u runtime threads, wall clock, medians of %d rounds of %lld ms\n",
                runtime_threads(), kRounds, static_cast<long long>(kRound.count()));
    int status = 0;
    for (const char* request : {"ping", "status", "settings"}) {
        const std::string line = std::string(R"({"type":")") + request + "\"}\n";
        auto probe = daemon.connect();
        probe.send(line);
        const auto reply = probe.read_line();
        if (!reply) {
            std::fprintf(stderr, "vantoreld did not answer %s\n", request);
            return 1;
        }
        const auto baseline_socket = root.path() / (std::string("baseline-") + request + ".sock");
        ChildProcess baseline(baseline_program, {baseline_socket.string(), std::to_string(runtime_threads()), *reply});
        if (baseline.read_line() != "listening") {
            std::fprintf(stderr, "the baseline server did not start\n");
            return 1;
        }
        const Server servers[2] = {{"vantoreld", daemon.socket_path()}, {"baseline", baseline_socket}};
        for (const Connections connections : {Connections::Persistent, Connections::PerRequest}) {
            for (const int clients : {1, 32}) {
                if (!compare(servers[0], servers[1], request, line, clients, connections)) status = 1;
            }
        }
    }
    daemon.signal(SIGTERM);
    const auto ended = daemon.wait_for_exit();
    return status != 0 ? status : ended.code;
}
