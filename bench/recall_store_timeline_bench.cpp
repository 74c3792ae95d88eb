// The application's side of a large timeline. For vaults of 10,000 and 100,000 moments
// (1,000,000 as well with VANTOREL_BENCH_TIMELINE_MILLION=1), each with ~1.7 KB of generated OCR
// text and its line regions (VANTOREL_BENCH_OCR_REGIONS=0 for none), so that a typed query's hits
// outline and blink the words found as a recorded vault's do, through the real vantoreld: the time the application's
// recall store takes to hold the newest window and then the whole timeline, and this process's resident memory once it
// holds it, against stepping the same rows in one statement on the raw database file; then the real Vantorel program
// over the same daemon: launch to the newest window and to the whole timeline held by its store, to the summary history
// beside it, and the hot key to the overlay (track and history) drawn on screen, with the program's resident memory at
// each; its CPU and resident memory minute by minute while it records with the overlay hidden and then shown (5 minutes
// each, VANTOREL_BENCH_IDLE_MINUTES, 0 for none), and the CPU a query typed into the overlay costs it (apart, what a
// key costs and what the Return and its hits cost), beside the daemon's own time for the same search. While the store
// fills in the older moments the daemon records: the moments recorded meanwhile should be held at once, within 200 ms
// of the refresh that finds them. VANTOREL_BENCH_BASELINE_PROGRAM names another build of the program (an earlier one),
// so the two are compared in one run: both run VANTOREL_BENCH_ROUNDS times at each size, the order alternating, and a
// query's CPU is compared for the first query of a run and the steady ones after it apart. Run inside
// scripts/test-session.
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QProcess>

#include <qcoro/qcorotask.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <thread>

#include "timeline_vault.hpp"
#include "vantorel/overlay/recall_store.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/shell/application_bundle.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/proc_readings.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace vantorel;
using test_support::eventually;
using timeline_vault::Clock;
using timeline_vault::seconds_since;

// A "VmRSS" or "VmHWM" reading of a process in MB; 0 when it cannot be read.
double memory_mb(pid_t pid, const char* field) {
    return double(test_support::read_proc_status(pid, field).value_or(0)) / 1024.0;
}

// The moments a store comes to hold that were recorded after it loaded: when the first arrived,
// and how long after its capture each was held.
class LiveMoments {
public:
    explicit LiveMoments(const overlay::RecallStore& store)
        : store_(store), started_(Clock::now()), newestMs_(newest()) {
        connection_ = QObject::connect(&store, &overlay::RecallStore::momentsChanged, &store, [this] { held(); });
    }
    ~LiveMoments() { QObject::disconnect(connection_); }
    LiveMoments(const LiveMoments&) = delete;
    LiveMoments& operator=(const LiveMoments&) = delete;
    void refreshed(double seconds) {
        ++refreshes_;
        slowestRefresh_ = std::max(slowestRefresh_, seconds);
    }
    void report(double fill_seconds) const {
        if (refreshes_ == 0) {
            std::printf("  recall store, live moments: the fill was over before a refresh (%.2f s)\n", fill_seconds);
            return;
        }
        std::printf(
            "  recall store, moments recorded during the fill (%.2f s, refreshed every second, %d times): %zu "
            "held, the first %s; the newest held at most %.0f ms after its capture, the slowest refresh taking %.0f "
            "ms of that (goals: today's recording within 2 s of the launch, the store's own part of a live still's "
            "delay <= 200 ms)\n",
            fill_seconds, refreshes_, count_,
            firstSeconds_ ? fmt::format("{:.2f} s after the load began", *firstSeconds_).c_str() : "NEVER", slowestMs_,
            1000 * slowestRefresh_);
    }

private:
    std::int64_t newest() const {
        const auto& moments = store_.moments();
        return moments.empty() ? 0 : moments.capturedAtMs(moments.size() - 1);
    }
    void held() {
        const auto& moments = store_.moments();
        const auto now = QDateTime::currentMSecsSinceEpoch();
        for (std::size_t i = moments.size(); i > 0 && moments.capturedAtMs(i - 1) > newestMs_; --i) {
            ++count_;
            if (!firstSeconds_) firstSeconds_ = seconds_since(started_);
            if (i == moments.size()) slowestMs_ = std::max(slowestMs_, double(now - moments.capturedAtMs(i - 1)));
        }
        newestMs_ = std::max(newestMs_, newest());
    }

    const overlay::RecallStore& store_;
    QMetaObject::Connection connection_;
    const Clock::time_point started_;
    std::int64_t newestMs_;
    std::size_t count_ = 0;
    std::optional<double> firstSeconds_;
    double slowestMs_ = 0;
    int refreshes_ = 0;
    double slowestRefresh_ = 0;
};

void load_in_this_process(const fs::path& vault, const timeline_vault::Daemon& daemon, std::size_t moments) {
    auto client = std::make_shared<recall_client::UnixSocketDaemonClient>(daemon.process->socket_path().string());
    // Recording, as the program's launch starts it: the moments it records come in while the
    // store fills in the older ones.
    if (const auto started = client->recordStart(); !started) {
        throw std::runtime_error("record_start: " + started.error().description());
    }
    // The lean windows the store asks for, alone and one after another, so what the store adds
    // can be told apart.
    const auto listed = Clock::now();
    const overlay::TimelinePaging paging;
    std::optional<recall_client::RecallTimelineKey> before;
    for (std::int64_t limit = paging.newestWindow;; limit = paging.olderPage) {
        const auto reply = client->timelineWithoutText(recall_client::TimelineWindow{before, limit});
        if (!reply) throw std::runtime_error("timeline_list: " + reply.error().description());
        if (static_cast<std::int64_t>(reply->size()) < limit) break;
        before = reply->key(0);
    }
    const double reply_seconds = seconds_since(listed);
    const auto summarised = Clock::now();
    (void)client->daySummary(timeline_vault::kSeedStart + static_cast<std::int64_t>(moments) * 10'000);
    std::printf("  (the day summary of the last moment alone %.2f s)\n", seconds_since(summarised));
    ::malloc_trim(0);  // the reply's memory back to the system, so the store's own shows
    const double before_mb = memory_mb(::getpid(), "VmRSS");
    overlay::RecallStore store(client);
    const auto started = Clock::now();
    // The track shows the newest window as soon as the store holds it; the older moments, the day
    // summary and the summary history follow.
    std::optional<double> window_seconds;
    double window_mb = 0;
    std::size_t window_moments = 0;
    double whole_seconds = 0;
    QObject::connect(&store, &overlay::RecallStore::momentsChanged, [&] {
        whole_seconds = seconds_since(started);
        if (window_seconds) return;
        window_seconds = whole_seconds;
        window_mb = memory_mb(::getpid(), "VmRSS");
        window_moments = store.moments().size();
    });
    std::optional<double> with_summary;
    auto loading = store.loadTimeline(false).then([&] { with_summary = seconds_since(started); });
    // The daemon records a still a second meanwhile. From the newest window on, while the fill
    // runs, the store is refreshed every second (the recording poll does so every 5 s): each
    // refresh's new moments should be held at once, not after the fill.
    std::optional<LiveMoments> live;
    for (auto refreshed = Clock::now(); !with_summary || store.isFillingOlderMoments();) {
        if (window_seconds && !live) {
            live.emplace(store);
            refreshed = Clock::now();
        }
        if (live && store.isFillingOlderMoments() && seconds_since(refreshed) >= 1) {
            refreshed = Clock::now();
            QCoro::waitFor(store.refreshTimeline(false));
            live->refreshed(seconds_since(refreshed));
        }
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QCoro::waitFor(std::move(loading));
    const double fill_seconds = whole_seconds;
    const double held_mb = memory_mb(::getpid(), "VmRSS");
    ::malloc_trim(0);  // what the store holds, without what the allocator keeps of the decoded replies
    const double trimmed_mb = memory_mb(::getpid(), "VmRSS");
    const auto [raw_seconds, raw_rows] = timeline_vault::raw_query(vault, store::MomentText::LeftOut);
    std::printf(
        "  recall store: newest window of %zu moments held after %.2f s (RSS %.1f MB), the day summary and %zu days of "
        "history %.2f s; all %d "
        "of %zu moments after %.2f s%s (the same windows' round trips alone %.2f s); this process's RSS %.1f MB "
        "holding them (+%.1f MB; +%.1f MB once the allocator returned what it kept) | raw query %.2f s (%zu rows), "
        "ratio %.2f (goals: the window shown within 2 s, under 300 MB)\n",
        window_moments, window_seconds.value_or(0), window_mb, store.summaryHistory().size(), with_summary.value_or(0),
        store.momentCount(), moments, whole_seconds,
        store.failed() ? (" FAILED: " + store.message().toStdString()).c_str() : "", reply_seconds, held_mb,
        held_mb - before_mb, trimmed_mb - before_mb, raw_seconds, raw_rows,
        raw_seconds > 0 ? whole_seconds / raw_seconds : 0);
    if (live) live->report(fill_seconds);
}

std::string read_file(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The CPU seconds a process has used, user and system.
double cpu_seconds(pid_t pid) {
    return test_support::read_proc_stat(pid).value_or(test_support::ProcStat{}).own_cpu_seconds;
}

// The CPU time each of a process's threads has used, in nanoseconds as the scheduler counts it
// (/proc/<pid>/task/<tid>/schedstat), by thread id: finer than the 10 ms ticks of
// /proc/<pid>/stat, which cannot tell a key press of a millisecond or two.
using ThreadTimes = std::map<std::string, double>;

ThreadTimes thread_times(pid_t pid) {
    ThreadTimes times;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
        std::istringstream fields(read_file(task.path() / "schedstat"));
        if (double nanoseconds = 0; fields >> nanoseconds) times[task.path().filename().string()] = nanoseconds;
    }
    return times;
}

// The CPU seconds a process's threads have used since `before` was read. A thread that ended
// meanwhile is missed (the program's pool threads end only after a long idle).
double cpu_seconds_since(pid_t pid, const ThreadTimes& before) {
    double nanoseconds = 0;
    for (const auto& [thread, used] : thread_times(pid)) {
        const auto was = before.find(thread);
        nanoseconds += used - (was == before.end() ? 0 : was->second);
    }
    return nanoseconds / 1e9;
}

// How long each phase of the program's run is watched: VANTOREL_BENCH_IDLE_MINUTES, 5 by default
// (0 watches neither phase, for a run that looks at the launch and the queries only).
int watched_minutes() {
    const char* minutes = std::getenv("VANTOREL_BENCH_IDLE_MINUTES");
    return minutes && *minutes != '\0' && std::atoi(minutes) >= 0 ? std::atoi(minutes) : 5;
}

// The program's CPU and resident memory minute by minute while it records, as one line.
void watch(pid_t pid, const std::string& name, const char* phase) {
    std::string minutes;
    double peak_mb = 0;
    if (watched_minutes() == 0) return;
    const double start_mb = memory_mb(pid, "VmRSS");
    for (int minute = 0; minute < watched_minutes(); ++minute) {
        const double used = cpu_seconds(pid);
        const auto started = Clock::now();
        double rss = 0;
        // Sampled every second, so the peak of the minute shows.
        while (seconds_since(started) < 60) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            rss = memory_mb(pid, "VmRSS");
            peak_mb = std::max(peak_mb, rss);
        }
        minutes += fmt::format(" {:.2f} %/{:.0f} MB", 100 * (cpu_seconds(pid) - used) / seconds_since(started), rss);
    }
    std::printf(
        "  %s %s, recording: CPU of a core and RSS minute by minute:%s; RSS %.1f MB at the start, %.1f MB at "
        "the end, peak %.1f MB (goals: CPU <= 0.5 %%, peak <= 300 MB, no growth)\n",
        name.c_str(), phase, minutes.c_str(), start_mb, memory_mb(pid, "VmRSS"), peak_mb);
}

double mean(const std::vector<double>& values) {
    return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

std::string listed(const std::vector<double>& values) {
    std::string text;
    for (const double value : values) text += fmt::format(" {:.0f}", value);
    return text;
}

std::string listed_finely(const std::vector<double>& values) {
    std::string text;
    for (const double value : values) text += fmt::format(" {:.2f}", value);
    return text;
}

// What was drawn, to look at: VANTOREL_BENCH_SCREENSHOTS names a folder for it, each program's
// under its own name.
void screenshot(const std::string& what, const std::string& name) {
    const char* folder = std::getenv("VANTOREL_BENCH_SCREENSHOTS");
    if (!folder) return;
    std::string file = what + '-';
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            file += c;
        } else if (file.back() != '-') {
            file += '-';
        }
    }
    if (file.back() == '-') file.pop_back();
    const auto shot = fs::path(folder) / (file + ".png");
    QProcess::execute(QStringLiteral("import"), {"-window", "root", QString::fromStdString(shot.string())});
}

// What one typed query cost the program: in all, what its keys cost each (the typing up to
// Return over the keys typed), and the Return with the hits it showed.
struct QueryCost {
    double total_ms = 0;
    double key_ms = 0;
    double hits_ms = 0;
};

// Queries typed into the overlay's query bar at 30 ms a key and sent: the program's CPU from the
// first key until it has shown the hits and gone quiet, each query a new one, and apart the
// typing and what Return brought. Quiet is the program and the daemon each under 2 % of a core
// over half a second: the program waits quietly while the daemon searches, and its hits come
// after that.
std::vector<QueryCost> type_queries(pid_t pid, const std::string& name, const timeline_vault::Daemon& daemon,
                                    std::size_t moments) {
    const pid_t daemon_pid = daemon.process->pid();
    static constexpr const char* queries[] = {"quarterly forecast", "invoice deadline", "customer pipeline",
                                              "release notes",      "budget review",    "team schedule"};
    std::vector<QueryCost> costs;
    for (const char* query : queries) {
        QProcess::execute(QStringLiteral("xdotool"), {"key", "ctrl+a", "BackSpace"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const ThreadTimes used = thread_times(pid);
        const auto started = Clock::now();
        QProcess::execute(QStringLiteral("xdotool"), {"type", "--delay", "30", QString::fromLatin1(query)});
        const double typed = cpu_seconds_since(pid, used);
        QProcess::execute(QStringLiteral("xdotool"), {"key", "Return"});
        for (double before = cpu_seconds(pid), daemon_before = cpu_seconds(daemon_pid);;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const double now = cpu_seconds(pid);
            const double daemon_now = cpu_seconds(daemon_pid);
            if ((now - before < 0.01 && daemon_now - daemon_before < 0.01) || seconds_since(started) > 120) break;
            before = now;
            daemon_before = daemon_now;
        }
        const double total = cpu_seconds_since(pid, used);
        costs.push_back({1000 * total, 1000 * typed / double(std::strlen(query)), 1000 * (total - typed)});
        // The hits as they stand once the program is quiet, the first hit's still among them.
        screenshot(fmt::format("query-{}-{}", moments, costs.size()), name);
    }
    // The same searches through the daemon alone, for what of the time above is its answer.
    recall_client::UnixSocketDaemonClient client(daemon.process->socket_path().string());
    std::string alone;
    for (const char* query : queries) {
        const auto asked = Clock::now();
        (void)client.search(query, 60);
        alone += fmt::format(" {:.0f}", 1000 * seconds_since(asked));
    }
    std::vector<double> totals;
    std::vector<double> keys;
    std::vector<double> hits;
    for (const QueryCost& cost : costs) {
        totals.push_back(cost.total_ms);
        keys.push_back(cost.key_ms);
        hits.push_back(cost.hits_ms);
    }
    std::printf(
        "  %s, a typed query: %.0f ms of CPU a query (each:%s ms; goal <= 50 ms): a key %.2f ms (each query's:%s), "
        "the Return and its hits%s ms; the daemon's search alone, asked again afterwards:%s ms\n",
        name.c_str(), mean(totals), listed(totals).c_str(), mean(keys), listed_finely(keys).c_str(),
        listed(hits).c_str(), alone.c_str());
    return costs;
}

// A program that does not take the benchmark's daemon for one of its own build stops it and
// starts another over a vault of its own, so nothing it shows afterwards is measured here: the
// run ends at once, with the program's reason, instead of waiting out every phase for nothing.
void require_the_daemon_kept(const fs::path& log, const std::string& name) {
    const std::string text = read_file(log);
    const auto at = text.find("does not match app build");
    if (at == std::string::npos) return;
    const auto begin = text.rfind('\n', at);
    const auto end = text.find('\n', at);
    throw std::runtime_error(name + " stopped the benchmark's daemon (" +
                             text.substr(begin == std::string::npos ? 0 : begin + 1, end - begin - 1) + ")");
}

// The program's visible windows, as xdotool finds them.
bool has_visible_window(pid_t pid) {
    QProcess search;
    search.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", QString::number(pid)});
    search.waitForFinished(5'000);
    return !search.readAllStandardOutput().trimmed().isEmpty();
}

// Answers "Allow" to the program's question before it switches the desktop's accessibility
// service on, once the question or the timeline (when the service was on already) shows.
void allow_accessibility_if_asked(const fs::path& log, const std::string& name) {
    QString prompt;
    eventually(
        [&] {
            QProcess search;
            search.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "Vantorel: Accessibility"});
            search.waitForFinished(5'000);
            prompt = QString::fromLatin1(search.readAllStandardOutput()).section('\n', 0, 0).trimmed();
            require_the_daemon_kept(log, name);
            return !prompt.isEmpty() || read_file(log).find("bootstrap: timeline held") != std::string::npos;
        },
        std::chrono::seconds(120));
    if (prompt.isEmpty()) return;
    QProcess::execute(QStringLiteral("xdotool"), {"windowactivate", "--sync", prompt});
    QProcess::execute(QStringLiteral("xdotool"), {"key", "Return"});
}

// A started program, ended and waited for however its run ends.
struct Running {
    pid_t pid = -1;
    ~Running() {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
};

// The real program over the running daemon, as a returning user launches it. Answers the CPU each
// typed query cost it, nothing when the overlay never showed.
std::optional<std::vector<QueryCost>> launch_the_program(const timeline_vault::Daemon& daemon, std::size_t moments,
                                                         const fs::path& program, const std::string& name) {
    const fs::path home = daemon.root.path() / (program.filename().string() + "-home");
    fs::create_directories(home / "config" / "Vantorel");
    std::ofstream(home / "config" / "Vantorel" / "Vantorel.conf")
        << "[General]\ndev.vantorel.onboarding.completed.v1=true\n";
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("VANTOREL_SOCKET", daemon.process->socket_path().c_str(), 1);
    ::setenv("VANTOREL_LOG_DIR", (home / "logs").c_str(), 1);
    ::unsetenv("QT_QPA_PLATFORM");
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const auto started = Clock::now();
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start Vantorel");
    const Running running{pid};
    const auto log = home / "logs" / "vantorel.log";
    const auto logged = [&](const char* line, std::chrono::seconds limit) {
        return eventually(
            [&] {
                require_the_daemon_kept(log, name);
                return read_file(log).find(line) != std::string::npos;
            },
            limit);
    };
    // The program asks before it switches the desktop's accessibility service on, the first time
    // in this session: allowed, as a returning user did.
    allow_accessibility_if_asked(log, name);
    const bool loaded = logged("bootstrap: timeline held", std::chrono::seconds(300));
    const double loaded_s = seconds_since(started);
    const double loaded_mb = memory_mb(pid, "VmRSS");
    const bool whole = logged("bootstrap: whole timeline held", std::chrono::seconds(600));
    const double whole_s = seconds_since(started);
    const double whole_mb = memory_mb(pid, "VmRSS");
    // The summaries panel beside the track shows the history: the hot key draws it too.
    const bool history = logged("bootstrap: summary history held", std::chrono::seconds(600));
    const double history_s = seconds_since(started);
    const double history_mb = memory_mb(pid, "VmRSS");
    if (loaded) watch(pid, name, "hidden");
    std::optional<double> drawn_s;
    double drawn_mb = 0;
    if (loaded) {
        const auto pressed = Clock::now();
        QProcess::execute(QStringLiteral("xdotool"), {"key", "ctrl+shift+space"});
        if (eventually([&] { return has_visible_window(pid); }, std::chrono::seconds(60))) {
            drawn_s = seconds_since(pressed);
            std::this_thread::sleep_for(std::chrono::seconds(2));  // the recall screen's first frames
            drawn_mb = memory_mb(pid, "VmRSS");
            screenshot(fmt::format("overlay-{}", moments), name);
        }
    }
    std::printf(
        "  %s: launch to the newest window held %s %.2f s, RSS %.1f MB; to the whole timeline %s %.2f s, RSS "
        "%.1f MB; to the summary history %s %.2f s, RSS %.1f MB; hot key to the overlay on screen %s, RSS %.1f MB "
        "after 2 s, peak %.1f MB\n",
        name.c_str(), loaded ? "in" : "NOT SEEN after", loaded_s, loaded_mb, whole ? "in" : "NOT SEEN after", whole_s,
        whole_mb, history ? "in" : "NOT SEEN after", history_s, history_mb,
        drawn_s ? fmt::format("{:.2f} s", *drawn_s).c_str() : "NOT SEEN", drawn_mb, memory_mb(pid, "VmHWM"));
    if (!drawn_s) return std::nullopt;
    watch(pid, name, "shown");
    auto queries = type_queries(pid, name, daemon, moments);
    std::printf("  %s: peak RSS of the whole run %.1f MB\n", name.c_str(), memory_mb(pid, "VmHWM"));
    return queries;
}

void stop_daemon(timeline_vault::Daemon& daemon) {
    daemon.process->signal(SIGTERM);
    (void)daemon.process->wait_for_exit(std::chrono::seconds(60));
}

// The typed queries' CPU of one program over the rounds at a size: its first query of each run
// apart from the steady ones after it.
struct QueryCosts {
    std::vector<double> first;
    std::vector<double> steady;
    std::vector<double> steady_keys;
    std::vector<double> steady_hits;

    void add(const std::vector<QueryCost>& run) {
        if (run.empty()) return;
        first.push_back(run.front().total_ms);
        for (auto query = run.begin() + 1; query != run.end(); ++query) {
            steady.push_back(query->total_ms);
            steady_keys.push_back(query->key_ms);
            steady_hits.push_back(query->hits_ms);
        }
    }
};

// VANTOREL_BENCH_ROUNDS: how often both programs run at each size when a baseline is named, the
// order alternating from round to round; 2 by default, so that each runs first once and neither
// pays alone for what a run leaves the next (the disk cache, the desktop session's services).
int rounds() {
    const char* rounds = std::getenv("VANTOREL_BENCH_ROUNDS");
    return rounds && std::atoi(rounds) > 0 ? std::atoi(rounds) : 2;
}

void at_scale(std::size_t moments) {
    const fs::path vault = timeline_vault::cached_vault(moments);
    // The build the program calls its own, as its supervisor starts the daemon with: a program
    // outside its build tree (an installed copy) otherwise stops a daemon it does not know.
    std::map<std::string, std::string> environment;
    if (const auto& build = shell::ApplicationBundle::current().hostBuild) environment["VANTOREL_HOST_BUILD"] = *build;
    auto daemon = timeline_vault::start_daemon(vault, environment);
    std::printf("%zu moments, %s (a shared, loaded machine: figures vary between runs)\n", moments,
                timeline_vault::seeds_ocr_regions() ? "their text with its line regions, so a hit's words blink"
                                                    : "their text without line regions");
    load_in_this_process(vault, *daemon, moments);
    // VANTOREL_BENCH_BASELINE_PROGRAM names another build of the program, so the two are compared
    // in one run: first in the odd rounds, second in the even ones.
    struct Contender {
        fs::path program;
        std::string name;
        QueryCosts costs;
    };
    std::vector<Contender> contenders{{test_support::binary_dir() / "bin" / "Vantorel", "Vantorel", {}}};
    const char* baseline = std::getenv("VANTOREL_BENCH_BASELINE_PROGRAM");
    if (baseline && *baseline) contenders.push_back({baseline, "Vantorel (baseline)", {}});
    const int round_count = contenders.size() > 1 ? rounds() : 1;
    for (int round = 0; round < round_count; ++round) {
        for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
            auto& contender = contenders[round % 2 == 0 ? contenders.size() - 1 - turn : turn];
            // A quitting program stops the daemon: each run has a fresh one, its copy of the
            // vault gone before the next is made.
            stop_daemon(*daemon);
            daemon.reset();
            daemon = timeline_vault::start_daemon(vault, environment);
            if (round_count > 1) std::printf("  round %d, run %zu: %s\n", round + 1, turn + 1, contender.name.c_str());
            if (const auto queries = launch_the_program(*daemon, moments, contender.program, contender.name)) {
                contender.costs.add(*queries);
            }
        }
    }
    stop_daemon(*daemon);
    if (contenders.size() < 2) return;
    const auto& [ours, theirs] = std::tie(contenders[0].costs, contenders[1].costs);
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    std::printf(
        "  a typed query over %d round%s, the order alternating: Vantorel %.0f ms steady (queries 2-6; a key %.2f "
        "ms, the Return and its hits %.0f ms), first query%s ms; baseline %.0f ms steady (a key %.2f ms, the Return "
        "and its hits %.0f ms), first query%s ms; ratio %.2f steady (a key %.2f, the hits %.2f), %.2f first (goal "
        "<= 50 ms)\n",
        round_count, round_count == 1 ? "" : "s", mean(ours.steady), mean(ours.steady_keys), mean(ours.steady_hits),
        listed(ours.first).c_str(), mean(theirs.steady), mean(theirs.steady_keys), mean(theirs.steady_hits),
        listed(theirs.first).c_str(), ratio(mean(ours.steady), mean(theirs.steady)),
        ratio(mean(ours.steady_keys), mean(theirs.steady_keys)),
        ratio(mean(ours.steady_hits), mean(theirs.steady_hits)), ratio(mean(ours.first), mean(theirs.first)));
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The program's allocator setting, so the store here holds what it holds there.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    QCoreApplication application(argc, argv);
    try {
        const test_support::PrivateKeyringAccount keyring_account;
        test_support::store_test_vault_key_in_keyring();
        // A returning user has the desktop's accessibility service on from before the program
        // starts: so has every run here. Left to the first run to switch on, it made that run's
        // first query cheaper than any later run's (its toolkit not yet serving the service).
        QProcess::execute(QStringLiteral("busctl"), {"--user", "set-property", "org.a11y.Bus", "/org/a11y/bus",
                                                     "org.a11y.Status", "IsEnabled", "b", "true"});
        at_scale(10'000);
        at_scale(100'000);
        const char* million = std::getenv("VANTOREL_BENCH_TIMELINE_MILLION");
        if (million && std::string(million) == "1") at_scale(1'000'000);
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "recall_store_timeline_bench: %s\n", failure.what());
        return 1;
    }
}
