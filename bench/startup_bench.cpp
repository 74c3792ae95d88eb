// What starting and idling cost the real daemon over a vault of a year's recording (1,000,000
// moments, one every ten seconds up to now; VANTOREL_BENCH_STARTUP_MOMENTS for another size) whose
// last fourteen days hold moments without OCR text, watched from outside through /proc: its CPU
// seconds and the bytes its reads returned (rchar; read_bytes, what came from the disk, beside
// it) while it opens the vault (until it listens), and then until its start-up work is done (no
// more than 0.05 s of CPU in 15 s, and at least 90 s, past the first delays of its background
// tasks); then a second start over what the first left, which should redo nothing; then that
// daemon idle (not recording, nothing to pack: the seed's few stills are left unsized) for
// VANTOREL_BENCH_IDLE_SECONDS (300, one tick of the slot summariser): the share of a core, the
// bytes read a minute and its longest second.
// The baselines, in the same run: the open alone, and the same daemon over an empty vault, started
// and idle for as long. No assistant is configured, as on a machine without one.
// The seeded vault is kept between runs (VANTOREL_BENCH_VAULT_CACHE names the folder, the build
// directory's bench/timeline-vault-cache by default) under a name with the day it ends on.
// VANTOREL_BENCH_DAEMON names another build of vantoreld to run (an older one, for its figures).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>

#include "timeline_vault.hpp"
#include "vantorel/test_support/proc_readings.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel;
using timeline_vault::Clock;
using timeline_vault::seconds_since;

constexpr std::int64_t kIntervalMs = 10'000;
constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kTextlessMs = 14 * kDayMs;
constexpr double kQuietCpuSeconds = 0.05;
constexpr double kQuietSpanSeconds = 15;
constexpr double kShortestStartSeconds = 90;
constexpr double kLongestStartSeconds = 1'200;

std::size_t env_number(const char* name, std::size_t fallback, std::size_t least) {
    const char* configured = std::getenv(name);
    if (configured == nullptr) return fallback;
    return std::max<std::size_t>(least, static_cast<std::size_t>(std::strtoull(configured, nullptr, 10)));
}

struct Reading {
    double cpu_seconds = 0;
    double rchar = 0;
    double read_bytes = 0;
};

Reading read(pid_t pid) {
    const auto stat = test_support::read_proc_stat(pid);
    if (!stat) throw std::runtime_error("vantoreld is gone");
    return Reading{.cpu_seconds = stat->own_cpu_seconds,
                   .rchar = static_cast<double>(test_support::read_proc_io(pid, "rchar").value_or(0)),
                   .read_bytes = static_cast<double>(test_support::read_proc_io(pid, "read_bytes").value_or(0))};
}

Reading operator-(const Reading& a, const Reading& b) {
    return {a.cpu_seconds - b.cpu_seconds, a.rchar - b.rchar, a.read_bytes - b.read_bytes};
}

std::string megabytes(double bytes) {
    return fmt::format("{:.1f} MB", bytes / 1e6);
}

// The seeded vault: `moments` moments up to the start of this hour, without OCR text for the last
// fourteen days of them, its full-text index merged as the daemon's upkeep keeps it.
fs::path seeded_vault(std::size_t moments) {
    const std::int64_t end_ms = std::time(nullptr) / 3'600 * 3'600'000;
    const fs::path root = std::getenv("VANTOREL_BENCH_VAULT_CACHE") != nullptr
                              ? fs::path(std::getenv("VANTOREL_BENCH_VAULT_CACHE"))
                              : test_support::binary_dir() / "bench" / "timeline-vault-cache";
    const std::string prefix = fmt::format("startup-g1-s{}-{}-", store::kCurrentSchemaVersion, moments);
    const fs::path cache = root / (prefix + std::to_string(end_ms / kDayMs));
    if (fs::exists(cache)) return cache;
    fs::create_directories(root);
    // Those of other days are stale.
    for (const auto& entry : fs::directory_iterator(root)) {
        if (entry.path().filename().string().starts_with(prefix)) fs::remove_all(entry.path());
    }
    const fs::path partial = cache.string() + fmt::format(".partial-{}", ::getpid());
    const auto started = Clock::now();
    const std::int64_t first_ms = end_ms - static_cast<std::int64_t>(moments) * kIntervalMs;
    {
        auto vault = test_support::open_test_vault(partial);
        test_support::TimelineSeed seed =
            test_support::timeline_seed_in(*vault, first_ms, moments, test_support::text_page_jpeg(1280, 800, 0));
        seed.indexed = true;
        seed.textless_from = moments - std::min<std::size_t>(moments, kTextlessMs / kIntervalMs);
        test_support::seed_timeline(partial, store::derive_database_key(test_support::test_vault_key()).span(), seed);
    }
    {
        auto vault = test_support::open_test_vault(partial);
        for (;;) {
            auto merged = vault->search_index().merge_segments();
            if (!merged) throw std::runtime_error(merged.error().text());
            if (!*merged) break;
        }
    }
    fs::rename(partial, cache);
    std::printf("seeded %zu moments in %.1f s\n", moments, seconds_since(started));
    return cache;
}

struct Start {
    Reading opening;     // until it listens
    Reading after_open;  // from then until its start-up work is done
    double settled_after = 0;
};

struct Idle {
    double share_of_core = 0;
    double rchar_a_minute = 0;
    double read_bytes_a_minute = 0;
    double longest_second = 0;
};

class Daemon {
public:
    explicit Daemon(const fs::path& data_dir) : log_(data_dir.parent_path() / "daemon.log") {
        test_support::DaemonProcess::Options options;
        options.standard_error = log_;
        const char* other = std::getenv("VANTOREL_BENCH_DAEMON");
        options.program = other != nullptr ? fs::path(other) : test_support::binary_dir() / "bin" / "vantoreld";
        std::ofstream(log_).flush();
        process_ = std::make_unique<test_support::DaemonProcess>(data_dir.parent_path() / "run" / "vantorel.sock",
                                                                 data_dir, options);
    }
    ~Daemon() {
        process_->signal(SIGTERM);
        (void)process_->wait_for_exit(std::chrono::seconds(120));
    }

    Start start() {
        const auto started = Clock::now();
        if (!process_->wait_until_listening(std::chrono::seconds(600))) throw std::runtime_error("did not start");
        Start out;
        out.opening = read(process_->pid());
        // Done once a span of seconds passes quietly after the background tasks' first delays.
        std::vector<Reading> seconds{out.opening};
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            seconds.push_back(read(process_->pid()));
            const double elapsed = seconds_since(started);
            const std::size_t span = static_cast<std::size_t>(kQuietSpanSeconds);
            const bool quiet = seconds.size() > span &&
                               (seconds.back() - seconds[seconds.size() - 1 - span]).cpu_seconds < kQuietCpuSeconds;
            if ((quiet && elapsed >= kShortestStartSeconds) || elapsed >= kLongestStartSeconds) break;
        }
        out.after_open = seconds.back() - out.opening;
        out.settled_after = seconds_since(started);
        return out;
    }

    Idle idle(double span_seconds) {
        const Reading first = read(process_->pid());
        Reading previous = first;
        Idle out;
        const auto started = Clock::now();
        while (seconds_since(started) < span_seconds) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const Reading now = read(process_->pid());
            out.longest_second = std::max(out.longest_second, (now - previous).cpu_seconds);
            previous = now;
        }
        const Reading spent = previous - first;
        const double elapsed = seconds_since(started);
        out.share_of_core = spent.cpu_seconds / elapsed;
        out.rchar_a_minute = spent.rchar / elapsed * 60;
        out.read_bytes_a_minute = spent.read_bytes / elapsed * 60;
        return out;
    }

private:
    fs::path log_;
    std::unique_ptr<test_support::DaemonProcess> process_;
};

void print_start(const char* name, const Start& start) {
    std::printf(
        "  %-34s open %.2f s CPU, %s read (%s from disk); then until done (%.0f s) %.2f s CPU, %s read (%s "
        "from disk)\n",
        name, start.opening.cpu_seconds, megabytes(start.opening.rchar).c_str(),
        megabytes(start.opening.read_bytes).c_str(), start.settled_after, start.after_open.cpu_seconds,
        megabytes(start.after_open.rchar).c_str(), megabytes(start.after_open.read_bytes).c_str());
}

void print_idle(const char* name, const Idle& idle) {
    std::printf("  %-34s %.3f %% of a core, %s read a minute (%s from disk), longest second %.3f s CPU\n", name,
                idle.share_of_core * 100, megabytes(idle.rchar_a_minute).c_str(),
                megabytes(idle.read_bytes_a_minute).c_str(), idle.longest_second);
}

double ratio(double value, double baseline) {
    return baseline > 0 ? value / baseline : 0;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        const test_support::PrivateKeyringAccount keyring_account;
        test_support::store_test_vault_key_in_keyring();
        const std::size_t moments = env_number("VANTOREL_BENCH_STARTUP_MOMENTS", 1'000'000, 1'000);
        const double idle_seconds = static_cast<double>(env_number("VANTOREL_BENCH_IDLE_SECONDS", 300, 10));
        const fs::path vault = seeded_vault(moments);

        std::printf("vantoreld started over an empty vault (baseline):\n");
        const test_support::TempDir empty_root;
        Start empty_start;
        Idle empty_idle;
        {
            Daemon daemon(empty_root.path() / "data");
            empty_start = daemon.start();
            print_start("start", empty_start);
            empty_idle = daemon.idle(idle_seconds);
            print_idle("idle", empty_idle);
        }

        std::printf("vantoreld over %zu moments, the last 14 days without OCR text:\n", moments);
        const test_support::TempDir root;
        const fs::path data = root.path() / "data";
        fs::copy(vault, data, fs::copy_options::recursive);
        {
            // The seed's stills are moments of their own that the packer would take on the first
            // start: a picture's encoding, which is no part of starting.
            store::Database db = test_support::open_raw_test_database(data);
            if (auto unsized = db.exec("UPDATE moments SET width = NULL, height = NULL WHERE width IS NOT NULL");
                !unsized) {
                throw std::runtime_error(unsized.error().text());
            }
        }
        ::sync();
        Start first;
        {
            Daemon daemon(data);
            first = daemon.start();
            print_start("first start", first);
        }
        Start second;
        Idle idle;
        {
            Daemon daemon(data);
            second = daemon.start();
            print_start("second start", second);
            idle = daemon.idle(idle_seconds);
            print_idle("idle", idle);
        }
        std::printf(
            "first start beyond opening: %.2f s CPU, %s read; ratio %.2f to the open alone, %.2f to the empty "
            "vault's start beyond its opening (CPU)\n",
            first.after_open.cpu_seconds, megabytes(first.after_open.rchar).c_str(),
            ratio(first.after_open.cpu_seconds, first.opening.cpu_seconds),
            ratio(first.after_open.cpu_seconds, empty_start.after_open.cpu_seconds));
        std::printf("second start beyond opening: %.2f s CPU, %s read; ratio %.2f to the empty vault's (CPU)\n",
                    second.after_open.cpu_seconds, megabytes(second.after_open.rchar).c_str(),
                    ratio(second.after_open.cpu_seconds, empty_start.after_open.cpu_seconds));
        std::printf(
            "idle: %.3f %% of a core against %.3f %% over the empty vault, ratio %.2f; %s read a minute "
            "against %s, ratio %.2f\n",
            idle.share_of_core * 100, empty_idle.share_of_core * 100,
            ratio(idle.share_of_core, empty_idle.share_of_core), megabytes(idle.rchar_a_minute).c_str(),
            megabytes(empty_idle.rchar_a_minute).c_str(), ratio(idle.rchar_a_minute, empty_idle.rchar_a_minute));
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "startup_bench: %s\n", failure.what());
        return 1;
    }
}
