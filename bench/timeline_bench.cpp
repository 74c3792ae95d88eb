// The timeline of a large vault through the real vantoreld. For a vault of 100,000 moments
// (1,000,000 as well with VANTOREL_BENCH_TIMELINE_MILLION=1), each with ~1.7 KB of generated OCR
// text: the time, reply bytes and the daemon's peak and after-call resident memory of
// `timeline_list`, full and without text, against stepping the same rows in one statement on the
// raw database file; then how late a still recorded once a second is stored while listings of
// each form run back to back, against the same recording with no listing and against the disk's
// own latency for the durable write every still makes first. Last, the recording under the read load of 64
// clients of `search`, `timeline_list` and `status` (VANTOREL_BENCH_LOAD_SECONDS, 120 by
// default) against the unloaded recording of the same length, as a ratio of stills stored.
// Seeded vaults are kept under the build directory between runs. Run inside scripts/test-session.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "timeline_vault.hpp"
#include "vantorel/store/artifacts/artifact_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel;
using nlohmann::json;
using timeline_vault::cached_vault;
using timeline_vault::Clock;
using timeline_vault::Daemon;
using timeline_vault::raw_query;
using timeline_vault::seconds_since;
using timeline_vault::start_daemon;

constexpr std::size_t kLoadClients = 64;
constexpr std::size_t kLoadVaultMoments = 10'000;

std::int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A client that reads its reply without keeping it: the byte count and whether it was a success.
struct Reply {
    std::size_t bytes = 0;
    bool ok = false;
};

Reply exchange(const fs::path& socket_path, const std::string& request) {
    Reply reply;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return reply;
    }
    const std::string line = request + "\n";
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        ::close(fd);
        return reply;
    }
    // The success flag comes first in most replies and last in a timeline listing.
    std::vector<char> buffer(1 << 16);
    std::string head;
    std::string tail;
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) break;
        reply.bytes += static_cast<std::size_t>(got);
        if (head.size() < 64) head.append(buffer.data(), std::min<std::size_t>(64, static_cast<std::size_t>(got)));
        tail.append(buffer.data(), static_cast<std::size_t>(got));
        if (tail.size() > 64) tail.erase(0, tail.size() - 64);
        if (buffer[static_cast<std::size_t>(got) - 1] == '\n') break;
    }
    ::close(fd);
    reply.ok = head.find("\"ok\":true") != std::string::npos || tail.find("\"ok\":true") != std::string::npos;
    return reply;
}

void start_recording(Daemon& daemon) {
    const json started = daemon.process->connect().call(R"({"type":"record_start"})");
    if (started["ok"] != true) throw std::runtime_error("record_start: " + started.dump());
    daemon.session_id = started["data"]["session"]["id"];
}

void stop(Daemon& daemon) {
    daemon.process->signal(SIGTERM);
    (void)daemon.process->wait_for_exit(std::chrono::seconds(60));
}

// The ids and capture times of the stills recorded so far.
std::vector<std::pair<std::string, std::int64_t>> recorded_moments(Daemon& daemon) {
    test_support::Client client(daemon.process->socket_path(), std::chrono::seconds(120));
    const json listed = client.call(json{{"type", "moments_list"}, {"session_id", daemon.session_id}}.dump());
    std::vector<std::pair<std::string, std::int64_t>> moments;
    for (const json& moment : listed["data"]) moments.emplace_back(moment["id"], moment["captured_at_ms"]);
    return moments;
}

// The capture times of the stills recorded so far.
std::vector<std::int64_t> recorded(Daemon& daemon) {
    std::vector<std::int64_t> times;
    for (const auto& [id, at] : recorded_moments(daemon)) times.push_back(at);
    return times;
}

// When a moment's row was written: its id is a UUIDv7, whose first 48 bits are the Unix time in
// milliseconds at which the store made it, right before the insert.
std::int64_t id_time_ms(const std::string& moment_id) {
    std::string hex = moment_id.substr(0, 8) + moment_id.substr(9, 4);
    return static_cast<std::int64_t>(std::stoull(hex, nullptr, 16));
}

// How long after its capture each still recorded while `busy` was stored: read from the moment's
// own id, so neither the polling (every 200 ms) nor a read waiting behind a listing counts.
class StoreDelayWatch {
public:
    explicit StoreDelayWatch(Daemon& daemon) : daemon_(daemon), thread_([this] { run(); }) {}
    ~StoreDelayWatch() { finish(); }

    std::vector<double> finish() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        return delays_ms_;
    }

private:
    void run() {
        std::set<std::string> seen;
        for (const auto& [id, at] : recorded_moments(daemon_)) seen.insert(id);
        for (bool last = false; !last;) {
            last = done_;
            for (const auto& [id, at] : recorded_moments(daemon_)) {
                if (seen.insert(id).second) delays_ms_.push_back(static_cast<double>(id_time_ms(id) - at));
            }
            if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    Daemon& daemon_;
    std::atomic<bool> done_{false};
    std::vector<double> delays_ms_;
    std::thread thread_;
};

// The baseline of the store delay: how long the durable write every still makes before its row
// (a still-sized file through a temporary, a rename and the flushes of file and directory) takes
// on the vault's disk meanwhile, once every 100 ms.
class DurableWriteWatch {
public:
    explicit DurableWriteWatch(fs::path dir) : dir_(std::move(dir)), thread_([this] { run(); }) {}
    ~DurableWriteWatch() { finish(); }

    std::vector<double> finish() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        return latencies_ms_;
    }

private:
    void run() {
        const std::vector<std::uint8_t> still(20'000, 0x5a);
        const fs::path target = dir_ / "durable-write-probe";
        while (!done_) {
            const auto started = Clock::now();
            if (!store::atomic_write_private(target, still)) break;
            latencies_ms_.push_back(seconds_since(started) * 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::error_code ignored;
        fs::remove(target, ignored);
    }

    fs::path dir_;
    std::atomic<bool> done_{false};
    std::vector<double> latencies_ms_;
    std::thread thread_;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double largest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

int listing_at_scale(std::size_t moments) {
    const fs::path vault = cached_vault(moments);
    int result = 0;
    auto daemon = start_daemon(vault);
    const std::uint64_t idle_kib = daemon->process->memory_reading("VmRSS") / 1024;
    std::printf("%zu moments; daemon idle RSS %llu KiB\n", moments, static_cast<unsigned long long>(idle_kib));
    // Lean first: the peak reading only grows, so each form's peak is read right after it.
    for (const bool lean : {true, false}) {
        const auto started = Clock::now();
        const Reply reply =
            exchange(daemon->process->socket_path(),
                     lean ? R"({"type":"timeline_list","without_text":true})" : R"({"type":"timeline_list"})");
        const double seconds = seconds_since(started);
        const std::uint64_t peak_kib = daemon->process->memory_reading("VmHWM") / 1024;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::uint64_t after_kib = daemon->process->memory_reading("VmRSS") / 1024;
        const auto [raw_seconds, raw_rows] =
            raw_query(vault, lean ? store::MomentText::LeftOut : store::MomentText::Included);
        std::printf(
            "  timeline_list %-12s %7.2f s  %8.1f MB  peak RSS %7.1f MB  after %7.1f MB  %s  | raw query %6.2f s "
            "(%zu rows), ratio %.2f\n",
            lean ? "without text" : "full", seconds, static_cast<double>(reply.bytes) / 1e6,
            static_cast<double>(peak_kib) / 1024, static_cast<double>(after_kib) / 1024, reply.ok ? "ok" : "FAILED",
            raw_seconds, raw_rows, raw_seconds > 0 ? seconds / raw_seconds : 0);
        if (!reply.ok) result = 1;
    }

    // Stills stored while listings run back to back, against the same recording alone.
    start_recording(*daemon);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Each phase with the disk's own latency for a still's durable write beside it.
    std::vector<double> disk;
    const auto watch_for = [&](auto&& during) {
        DurableWriteWatch durable(daemon->root.path() / "data");
        StoreDelayWatch watch(*daemon);
        during();
        std::vector<double> delays = watch.finish();
        disk = durable.finish();
        return delays;
    };
    const auto disk_text = [&] {
        return fmt::format("a still's durable write meanwhile median {:.0f} ms, max {:.0f} ms", median(disk),
                           largest(disk));
    };
    const auto alone = watch_for([] { std::this_thread::sleep_for(std::chrono::seconds(10)); });
    std::printf("  still stored after capture: alone median %.0f ms, max %.0f ms (%zu stills); %s\n", median(alone),
                largest(alone), alone.size(), disk_text().c_str());
    // The application's store reads the lean form; older callers the full one.
    for (const bool lean : {true, false}) {
        std::size_t listings = 0;
        const auto read = watch_for([&] {
            const auto until = Clock::now() + std::chrono::seconds(10);
            while (Clock::now() < until) {
                if (!exchange(daemon->process->socket_path(),
                              lean ? R"({"type":"timeline_list","without_text":true})" : R"({"type":"timeline_list"})")
                         .ok) {
                    result = 1;
                }
                ++listings;
            }
        });
        std::printf(
            "  during %zu %s listings median %.0f ms, max %.0f ms (%zu stills); %s (goal: max <= 200 ms behind a "
            "listing)\n",
            listings, lean ? "lean" : "full", median(read), largest(read), read.size(), disk_text().c_str());
    }
    stop(*daemon);
    return result;
}

// Stills stored over `seconds` of recording, with or without 64 clients reading meanwhile.
std::size_t stills_recorded(const fs::path& vault, int seconds, bool loaded, std::size_t& failed_reads,
                            std::size_t& reads) {
    auto daemon = start_daemon(vault);
    start_recording(*daemon);
    const std::int64_t began_ms = wall_ms();
    std::atomic<bool> done{false};
    std::atomic<std::size_t> failures{0};
    std::atomic<std::size_t> answered{0};
    std::vector<std::thread> clients;
    if (loaded) {
        static const std::string kRequests[] = {R"({"type":"search","query":"invoice report","limit":20})",
                                                R"({"type":"timeline_list"})", R"({"type":"status"})"};
        for (std::size_t i = 0; i < kLoadClients; ++i) {
            clients.emplace_back([&, request = kRequests[i % 3]] {
                while (!done) {
                    (exchange(daemon->process->socket_path(), request).ok ? answered : failures)++;
                }
            });
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const std::int64_t ended_ms = wall_ms();
    done = true;
    for (auto& client : clients) client.join();
    // Counted by capture time, once the load is gone: stills of the window, however late read.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto times = recorded(*daemon);
    const auto stored = static_cast<std::size_t>(
        std::count_if(times.begin(), times.end(), [&](std::int64_t at) { return at >= began_ms && at < ended_ms; }));
    failed_reads = failures;
    reads = answered;
    stop(*daemon);
    return stored;
}

int recording_under_load() {
    int seconds = 120;
    if (const char* configured = std::getenv("VANTOREL_BENCH_LOAD_SECONDS"))
        seconds = std::max(1, std::atoi(configured));
    const fs::path vault = cached_vault(kLoadVaultMoments);
    std::size_t failed = 0;
    std::size_t reads = 0;
    const std::size_t alone = stills_recorded(vault, seconds, false, failed, reads);
    const std::size_t loaded = stills_recorded(vault, seconds, true, failed, reads);
    const double ratio = alone > 0 ? static_cast<double>(loaded) / static_cast<double>(alone) : 0;
    std::printf(
        "recording %d s at one still a second over %zu moments: alone %zu stills, under %zu clients of search, "
        "timeline_list and status %zu stills (%zu replies, %zu failed); ratio %.2f (goal >= 0.95)\n",
        seconds, kLoadVaultMoments, alone, kLoadClients, loaded, reads, failed, ratio);
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        const test_support::PrivateKeyringAccount keyring_account;
        test_support::store_test_vault_key_in_keyring();
        int result = listing_at_scale(100'000);
        const char* million = std::getenv("VANTOREL_BENCH_TIMELINE_MILLION");
        if (million && std::string(million) == "1") result |= listing_at_scale(1'000'000);
        result |= recording_under_load();
        return result;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "timeline_bench: %s\n", failure.what());
        return 1;
    }
}
