// A year of recording (1,000,000 moments; VANTOREL_BENCH_YEAR_MOMENTS for another size) used from
// outside: a daemon over a copy of the seeded vault answering what a user asks of it through the
// socket and the command line, then history clearings in the middle of the year on a copy of its
// own, and a clearing killed part way: the next daemon's first answer while it finishes that
// clearing, against the start that finished it before answering. Every figure is printed; the
// ratios name their baseline.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <span>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "timeline_vault.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/test_support/proc_readings.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel;
using json = nlohmann::json;
using timeline_vault::Clock;
using timeline_vault::seconds_since;

constexpr std::int64_t kIntervalMs = 10'000;  // the seed's spacing
constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 24 * kHourMs;

std::size_t year_moments() {
    if (const char* configured = std::getenv("VANTOREL_BENCH_YEAR_MOMENTS"))
        return static_cast<std::size_t>(std::max(1000LL, std::atoll(configured)));
    return 1'000'000;
}

// One request, timed, with how large its reply was.
void timed_request(timeline_vault::Daemon& daemon, const std::string& name, const json& request) {
    test_support::Client client(daemon.process->socket_path(), std::chrono::seconds(600));
    const auto started = Clock::now();
    client.send(request.dump() + "\n");
    const auto line = client.read_line();
    const double seconds = seconds_since(started);
    if (!line) {
        std::printf("  %-44s no reply after %.3f s\n", name.c_str(), seconds);
        return;
    }
    const json reply = json::parse(*line, nullptr, false);
    const bool ok = !reply.is_discarded() && reply.value("ok", false);
    std::string detail;
    if (!ok && !reply.is_discarded()) detail = reply.value("error", std::string{}).substr(0, 160);
    if (ok && reply["data"].is_array()) detail = fmt::format("{} entries", reply["data"].size());
    std::printf("  %-44s %8.3f s  %s, %zu bytes  %s\n", name.c_str(), seconds, ok ? "ok" : "FAILED", line->size(),
                detail.c_str());
}

void requests_at_scale(const fs::path& vault, std::size_t moments) {
    const std::int64_t newest_ms = timeline_vault::kSeedStart + static_cast<std::int64_t>(moments - 1) * kIntervalMs;
    const std::int64_t middle_ms = timeline_vault::kSeedStart + static_cast<std::int64_t>(moments / 2) * kIntervalMs;
    std::printf("daemon over %zu moments:\n", moments);
    auto daemon = timeline_vault::start_daemon(vault);
    timed_request(*daemon, "ping, the first request", {{"type", "ping"}});
    const std::int64_t month_end_ms = middle_ms + 30 * kDayMs;
    const std::pair<std::string, json> requests[] = {
        {"status", {{"type", "status"}}},
        {"search common word", {{"type", "search"}, {"query", "invoice"}, {"limit", 50}}},
        {"search common word, one month",
         {{"type", "search"}, {"query", "invoice"}, {"limit", 50}, {"from_ms", middle_ms}, {"to_ms", month_end_ms}}},
        {"search rare word", {{"type", "search"}, {"query", "48213"}, {"limit", 50}}},
        {"search rare word, one month",
         {{"type", "search"}, {"query", "48213"}, {"limit", 50}, {"from_ms", middle_ms}, {"to_ms", month_end_ms}}},
        {"search absent word", {{"type", "search"}, {"query", "quillwort"}, {"limit", 50}}},
        {"timeline_list newest 500 without text", {{"type", "timeline_list"}, {"without_text", true}, {"limit", 500}}},
        {"timeline_list 500 before the middle",
         {{"type", "timeline_list"}, {"without_text", true}, {"limit", 500}, {"before_ms", middle_ms}}},
        {"timeline_since the newest hour", {{"type", "timeline_since"}, {"since_ms", newest_ms - kHourMs}}},
        {"day_summary of a middle day", {{"type", "day_summary"}, {"day_ms", middle_ms}}},
        {"summary_history (list of days)", {{"type", "summary_history"}}},
        {"timeline_list whole, without text", {{"type", "timeline_list"}, {"without_text", true}}},
    };
    for (const auto& [name, request] : requests) timed_request(*daemon, name, request);

    // The command line asked for the whole timeline, as a user types it. What it prints is only
    // counted: a year of moments with their text is gigabytes.
    const fs::path out = daemon->root.path() / "cli.out";
    const fs::path err = daemon->root.path() / "cli.err";
    const std::string command =
        fmt::format("set -o pipefail; VANTOREL_SOCKET='{}' '{}' timeline_list 2>'{}' | wc -c >'{}'",
                    daemon->process->socket_path().string(), (test_support::binary_dir() / "bin" / "vantorel").string(),
                    err.string(), out.string());
    const auto cli_started = Clock::now();
    const int status = std::system(("bash -c \"" + command + "\"").c_str());
    std::ifstream err_file(err);
    std::string error_text(std::istreambuf_iterator<char>(err_file), {});
    std::uintmax_t printed = 0;
    std::ifstream(out) >> printed;
    std::printf("  %-44s %8.3f s  exit %d, %ju bytes out, stderr: %s\n", "vantorel timeline_list",
                seconds_since(cli_started), WIFEXITED(status) ? WEXITSTATUS(status) : -1, printed,
                error_text.substr(0, 300).c_str());
    daemon->process->signal(SIGTERM);
    (void)daemon->process->wait_for_exit(std::chrono::seconds(120));
}

// The baselines of a clearing: the same rows deleted by plain statements in one transaction on the
// same vault, rolled back so that the clearing then finds them. "Plain" deletes the range's moments
// alone (their evidence goes by cascade), leaving their full-text rows; "with their full-text rows"
// deletes those first: with `words_out`, as the vault keeps its index (a deletion takes its words
// out of the pages at once, which for a day or more of rows takes far longer than the clearing's
// one merge of the index), else only marked deleted, their words left in the pages. Seconds until
// the deletions are done, the full-text index's part included: it does it when a savepoint begins,
// as here, or at the commit. The ratios are taken to the second, which does what a clearing must.
struct PlainDeletion {
    double moments_only = 0;
    double with_full_text = 0;
    bool words_out = true;
    const char* full_text_kind() const { return words_out ? "their words out of the pages" : "only marked deleted"; }
};

PlainDeletion plain_deletion_seconds(const fs::path& vault, std::int64_t from_ms, std::int64_t to_ms,
                                     bool words_out = true) {
    store::Database db = test_support::open_raw_test_database(vault);
    const auto run = [&](const std::string& sql) {
        if (auto done = db.exec(sql.c_str()); !done) throw std::runtime_error(done.error().text());
    };
    const std::string moments =
        fmt::format("DELETE FROM moments WHERE captured_at_ms BETWEEN {0} AND {1}; SAVEPOINT deleted; RELEASE deleted;",
                    from_ms, to_ms);
    const std::string full_text = fmt::format(
        "DELETE FROM evidence_fts WHERE rowid IN (SELECT id FROM evidence_fts_content WHERE c0 IN (SELECT id FROM "
        "text_evidence WHERE moment_id IN (SELECT id FROM moments WHERE captured_at_ms BETWEEN {0} AND {1})));",
        from_ms, to_ms);
    const auto timed = [&](const std::string& sql) {
        run("BEGIN IMMEDIATE");
        const auto started = Clock::now();
        run(sql);
        const double seconds = seconds_since(started);
        run("ROLLBACK");
        return seconds;
    };
    const std::string marks =
        words_out ? "" : "INSERT INTO evidence_fts (evidence_fts, rank) VALUES ('secure-delete', 0);";
    return {
        .moments_only = timed(moments), .with_full_text = timed(marks + full_text + moments), .words_out = words_out};
}

std::int64_t moments_between(const fs::path& vault, std::int64_t from_ms, std::int64_t to_ms) {
    store::Database db = test_support::open_raw_test_database(vault);
    auto stmt = db.prepare("SELECT COUNT(*) FROM moments WHERE captured_at_ms BETWEEN ?1 AND ?2");
    if (!stmt) throw std::runtime_error(stmt.error().text());
    stmt->bind_all(from_ms, to_ms);
    auto row = stmt->step();
    if (!row || !*row) throw std::runtime_error("count");
    return stmt->int64(0);
}

std::int64_t full_text_segments(const fs::path& vault) {
    store::Database db = test_support::open_raw_test_database(vault);
    return test_support::query_int(db, "SELECT COUNT(DISTINCT segid) FROM evidence_fts_idx");
}

// The full-text index as the daemon keeps it (run_full_text_upkeep): the seed writes it in
// one transaction, a recording in one for each piece of text, and the upkeep then merges its
// crowded levels while the daemon is idle.
void keep_full_text_index(store::Vault& vault, const fs::path& path) {
    const std::int64_t seeded = full_text_segments(path);
    const auto started = Clock::now();
    std::size_t lots = 0;
    for (;;) {
        auto merged = vault.search_index().merge_segments();
        if (!merged) throw std::runtime_error(merged.error().text());
        if (!*merged) break;
        ++lots;
    }
    std::printf("  the index's upkeep merged %lld segments into %lld in %zu lots, %.1f s\n",
                static_cast<long long>(seeded), static_cast<long long>(full_text_segments(path)), lots,
                seconds_since(started));
}

// Clearings of an hour, a day and a month in the middle of the year on one copy, each timed
// against its plain deletion (plain_deletion_seconds);
// then, on the copy left, a month's clearing killed part way. A daemon started over what the kill
// left answers `status` and a timeline read while it finishes the clearing; the baseline is the
// start that finished the clearing before it answered (the opening, then finish_opening).
// `in_place`: on the seeded vault itself, for a disk without room for a copy; the caller removes it
// after, unless VANTOREL_BENCH_YEAR_IN_PLACE=keep, for another run that clears the ranges after.
void clearings_at_scale(const fs::path& vault, std::size_t moments, bool in_place) {
    const test_support::TempDir root;
    const fs::path copy = in_place ? vault : root.path() / "data";
    if (!in_place) fs::copy(vault, copy, fs::copy_options::recursive);
    {
        // The seed's moments share a few stills, which a recorded vault's never do: a clearing
        // would find the still it removes still shown by moments outside its range.
        store::Database db = test_support::open_raw_test_database(copy);
        if (auto detached = db.exec("UPDATE moments SET image_artifact_id = NULL"); !detached)
            throw std::runtime_error(detached.error().text());
    }
    ::sync();
    const std::int64_t middle_ms = timeline_vault::kSeedStart + static_cast<std::int64_t>(moments / 2) * kIntervalMs;
    double month_seconds = 0;
    // In place, from the first moment an earlier run on the same vault left.
    std::int64_t next_ms = [&] {
        store::Database db = test_support::open_raw_test_database(copy);
        return test_support::query_int(
            db, fmt::format("SELECT COALESCE(MIN(captured_at_ms), {0}) FROM moments WHERE captured_at_ms >= {0}",
                            middle_ms));
    }();
    {
        auto opening = Clock::now();
        auto opened = test_support::open_test_vault(copy);
        std::printf("vault of %zu moments opened in %.1f s\n", moments, seconds_since(opening));
        keep_full_text_index(*opened, copy);
        for (const auto& [name, span] :
             {std::pair{"an hour", kHourMs}, std::pair{"a day", kDayMs}, std::pair{"a month", 30 * kDayMs}}) {
            const PlainDeletion plain = plain_deletion_seconds(copy, next_ms, next_ms + span - 1, span == kHourMs);
            // Meanwhile another writer asks for the writing connection every 50 ms, as the
            // recording does: the longest it waits is the longest the clearing held it.
            std::atomic<bool> done = false;
            double longest_wait = 0;
            std::thread writer([&] {
                while (!done) {
                    const auto asked = Clock::now();
                    (void)opened->retention().set_storage_limit_bytes(store::kDefaultStorageLimitBytes);
                    longest_wait = std::max(longest_wait, seconds_since(asked));
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            });
            const auto started = Clock::now();
            auto deleted = opened->retention().delete_history(next_ms, next_ms + span - 1);
            const double seconds = seconds_since(started);
            done = true;
            writer.join();
            if (!deleted) throw std::runtime_error(deleted.error().text());
            std::printf(
                "  clearing %-8s %8llu moments in %7.2f s; another writer waited at most %.3f s; the same rows in "
                "plain SQL: %.3f s, %.3f s with their full-text rows (%s); ratio to the latter %.2f\n",
                name, static_cast<unsigned long long>(*deleted), seconds, longest_wait, plain.moments_only,
                plain.with_full_text, plain.full_text_kind(),
                plain.with_full_text > 0 ? seconds / plain.with_full_text : 0);
            if (span == 30 * kDayMs) month_seconds = seconds;
            next_ms += span;
        }
    }
    // The start after a kill runs over a copy.
    if (in_place) return;
    // The next month, cleared in a child killed once it is about half way.
    const std::int64_t from_ms = next_ms;
    const std::int64_t to_ms = next_ms + 30 * kDayMs - 1;
    const std::int64_t in_range = moments_between(copy, from_ms, to_ms);
    const pid_t child = ::fork();
    if (child == 0) {
        auto opened = test_support::open_test_vault(copy);
        (void)opened->retention().delete_history(from_ms, to_ms);
        ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(month_seconds / 2));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::int64_t left_after_kill = moments_between(copy, from_ms, to_ms);
    std::printf("  a month's clearing killed after %.1f s: %lld of %lld moments left\n", month_seconds / 2,
                static_cast<long long>(left_after_kill), static_cast<long long>(in_range));
    {
        auto daemon = timeline_vault::start_daemon(copy);
        test_support::Client client(daemon->process->socket_path(), std::chrono::seconds(600));
        client.send(json{{"type", "status"}}.dump() + "\n");
        const bool answered = client.read_line().has_value();
        const double first_answer = seconds_since(daemon->started);
        timed_request(*daemon, "timeline_list 500 while the clearing finishes",
                      {{"type", "timeline_list"}, {"without_text", true}, {"limit", 500}});
        const fs::path data = daemon->root.path() / "data";
        const auto kept_clearings = [&] {
            store::Database db = test_support::open_raw_test_database(data);
            return test_support::query_int(db, "SELECT COUNT(*) FROM vault_meta WHERE key LIKE 'history_clearing%'");
        };
        while (kept_clearings() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double finished = seconds_since(daemon->started);
        const std::int64_t left = moments_between(data, from_ms, to_ms);
        daemon->process->signal(SIGTERM);
        (void)daemon->process->wait_for_exit(std::chrono::seconds(120));

        const auto reopening = Clock::now();
        (void)test_support::open_test_vault(copy)->finish_opening();
        const double old_first_answer = seconds_since(reopening);
        std::printf(
            "  the next start: status %s %.2f s after the daemon started, the clearing finished after %.1f s (%lld "
            "left); the start that finishes it first answers after %.1f s at the soonest; ratio %.4f\n",
            answered ? "answered" : "NOT answered", first_answer, finished, static_cast<long long>(left),
            old_first_answer, old_first_answer > 0 ? first_answer / old_first_answer : 0);
    }
}

// The last hour of the socket's clearings: 359 moments of the seed's kind ending nine seconds ago,
// with ids from `prefix`, in `seed`'s session, written into the vault in `data_dir` (also while a
// daemon serves it). Nine seconds apart, not the seed's ten: all of them stay in the last hour for
// six minutes, however long the daemon's start and the readers' first requests take on a loaded
// machine (ten apart, the first went out of it after ten seconds and was left). They show no
// still: the seed's stills are shared, which a clearing in lots cannot take (a lot would delete a
// still the next lot's moments show). Answers the hour's bounds.
std::pair<std::int64_t, std::int64_t> add_last_hour(const fs::path& data_dir, test_support::TimelineSeed seed,
                                                    const std::string& prefix) {
    constexpr std::size_t kMomentsOfAnHour = 359;
    constexpr std::int64_t kSpacingMs = 9'000;
    seed.count = kMomentsOfAnHour;
    seed.interval_ms = kSpacingMs;
    seed.first_at_ms = common::now_ms() - static_cast<std::int64_t>(kMomentsOfAnHour) * kSpacingMs;
    seed.id_prefix = prefix;
    seed.indexed = true;
    seed.regions = timeline_vault::seeds_ocr_regions();
    test_support::seed_timeline(data_dir, store::derive_database_key(test_support::test_vault_key()).span(), seed);
    store::Database db = test_support::open_raw_test_database(data_dir);
    const std::string detach = fmt::format("UPDATE moments SET image_artifact_id = NULL WHERE id LIKE '{}-%'", prefix);
    if (auto detached = db.exec(detach.c_str()); !detached) throw std::runtime_error(detached.error().text());
    return {seed.first_at_ms, seed.first_at_ms + static_cast<std::int64_t>(kMomentsOfAnHour - 1) * kSpacingMs};
}

// What one reader asked over and over while a clearing ran through the socket.
struct Reader {
    std::string name;
    json request;
    std::string id_key;          // of a moment in the reply's entries
    std::vector<double> before;  // seconds of each request answered before the clearing began
    double longest_during = 0;   // of the requests under way while it ran
    std::size_t during = 0;
    std::size_t failed = 0;
    std::size_t after = 0;          // requests asked once it answered
    std::size_t cleared_shown = 0;  // moments of the range in their replies
};

// Whether a daemon's process used less than a tenth of a core over two seconds, waiting up to ten
// minutes for that; answers the seconds it waited.
double wait_until_quiet(pid_t pid) {
    const auto started = Clock::now();
    auto cpu = [pid] { return test_support::read_proc_stat(pid).value_or(test_support::ProcStat{}).own_cpu_seconds; };
    while (seconds_since(started) < 600) {
        const double before = cpu();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        if (cpu() - before < 0.2) break;
    }
    return seconds_since(started);
}

// Where a clearing's time goes on a busy machine: each thread of a process with its seconds on a
// CPU and waiting in the run queue for one (/proc/<pid>/task/<tid>/schedstat), and the machine's
// busy and idle CPU seconds (/proc/stat, all CPUs).
struct CpuTimes {
    double on_cpu = 0;
    double waiting_for_cpu = 0;
};

struct MachineCpu {
    double busy = 0;
    double idle = 0;
};

std::map<pid_t, CpuTimes> thread_cpu_times(pid_t pid) {
    std::map<pid_t, CpuTimes> threads;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double on_ns = 0;
        double waiting_ns = 0;
        if (schedstat >> on_ns >> waiting_ns) {
            threads[std::atoi(task.path().filename().c_str())] = {on_ns / 1e9, waiting_ns / 1e9};
        }
    }
    return threads;
}

MachineCpu machine_cpu_times() {
    std::ifstream stat("/proc/stat");
    std::string cpu;
    stat >> cpu;
    double busy = 0;
    double idle = 0;
    for (int field = 0; field < 8; ++field) {
        double ticks = 0;
        stat >> ticks;
        (field == 3 || field == 4 ? idle : busy) += ticks;
    }
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return {busy / tick, idle / tick};
}

// The daemon's threads over a stretch of `wall` seconds: its busiest thread (the clearing's, when
// a clearing ran) on a CPU, in the run queue and neither (asleep: on a lock, the disk or the log),
// the other threads' CPU together, and how busy the machine was.
void print_where_the_time_went(const std::map<pid_t, CpuTimes>& before, const std::map<pid_t, CpuTimes>& after,
                               const MachineCpu& machine_before, const MachineCpu& machine_after, double wall) {
    std::vector<CpuTimes> deltas;
    for (const auto& [tid, times] : after) {
        const auto was = before.find(tid);
        const CpuTimes earlier = was == before.end() ? CpuTimes{} : was->second;
        deltas.push_back({times.on_cpu - earlier.on_cpu, times.waiting_for_cpu - earlier.waiting_for_cpu});
    }
    const auto busiest_at = std::ranges::max_element(deltas, {}, &CpuTimes::on_cpu);
    const CpuTimes busiest = busiest_at == deltas.end() ? CpuTimes{} : *busiest_at;
    CpuTimes others;
    for (const CpuTimes& delta : deltas) {
        others.on_cpu += delta.on_cpu;
        others.waiting_for_cpu += delta.waiting_for_cpu;
    }
    others.on_cpu -= busiest.on_cpu;
    others.waiting_for_cpu -= busiest.waiting_for_cpu;
    const double busy = machine_after.busy - machine_before.busy;
    const double idle = machine_after.idle - machine_before.idle;
    std::printf(
        "    its busiest thread: %.2f s on a CPU, %.2f s waiting for one, %.2f s asleep; the daemon's other "
        "threads: %.2f s on a CPU, %.2f s waiting for one; the machine %.0f %% busy\n",
        busiest.on_cpu, busiest.waiting_for_cpu, std::max(0.0, wall - busiest.on_cpu - busiest.waiting_for_cpu),
        others.on_cpu, others.waiting_for_cpu, busy + idle > 0 ? 100 * busy / (busy + idle) : 0);
}

// The clearing of the last hour through the socket (`clear_history`, "last_hour"), with `readers`
// asking meanwhile (none for a quiet one): its seconds, and each reader's longest request while it
// ran against its requests before. A reply asked for once the clearing answered must show none
// of the hour's moments (their ids begin with `prefix`).
void clear_the_last_hour(timeline_vault::Daemon& daemon, const std::string& what, const std::string& prefix,
                         std::span<Reader> readers, const PlainDeletion& plain) {
    enum class Phase { Before, Clearing, After };
    std::atomic<Phase> phase = Phase::Before;
    std::atomic<bool> done = false;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (Reader& each : readers) {
        threads.emplace_back([&, r = &each] {
            Reader& reader = *r;
            while (!done) {
                const Phase asked_in = phase.load();
                test_support::Client client(daemon.process->socket_path(), std::chrono::seconds(600));
                const auto asked = Clock::now();
                client.send(reader.request.dump() + "\n");
                const auto line = client.read_line();
                const double seconds = seconds_since(asked);
                const json reply = line ? json::parse(*line, nullptr, false) : json();
                const std::lock_guard lock(mutex);
                if (reply.is_discarded() || !reply.is_object() || !reply.value("ok", false)) ++reader.failed;
                if (asked_in == Phase::Before && phase.load() == Phase::Before) {
                    reader.before.push_back(seconds);
                } else if (asked_in != Phase::After) {
                    ++reader.during;
                    reader.longest_during = std::max(reader.longest_during, seconds);
                } else if (++reader.after; reply.is_object() && reply.contains("data") && reply["data"].is_array()) {
                    for (const json& entry : reply["data"]) {
                        if (entry.value(reader.id_key, std::string()).starts_with(prefix)) ++reader.cleared_shown;
                    }
                }
            }
        });
    }
    // Each reader's requests alone first, a few of each.
    const auto enough_before = [&] {
        const std::lock_guard lock(mutex);
        return std::ranges::all_of(readers, [](const Reader& r) { return r.before.size() >= 3; });
    };
    const auto readers_started = Clock::now();
    while (!readers.empty() && !enough_before() && seconds_since(readers_started) < 120)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    phase = Phase::Clearing;
    test_support::Client client(daemon.process->socket_path(), std::chrono::seconds(900));
    const auto threads_before = thread_cpu_times(daemon.process->pid());
    const MachineCpu machine_before = machine_cpu_times();
    const auto started = Clock::now();
    client.send(json{{"type", "clear_history"}, {"scope", "last_hour"}}.dump() + "\n");
    const auto line = client.read_line();
    const double seconds = seconds_since(started);
    const MachineCpu machine_after = machine_cpu_times();
    const auto threads_after = thread_cpu_times(daemon.process->pid());
    phase = Phase::After;
    // Until each reader has had an answer to a request asked after the clearing answered.
    const auto asked_after = [&] {
        const std::lock_guard lock(mutex);
        return std::ranges::all_of(readers, [](const Reader& r) { return r.after > 0; });
    };
    const auto answered = Clock::now();
    while (!asked_after() && seconds_since(answered) < 600) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    done = true;
    for (std::thread& thread : threads) thread.join();
    const json reply = line ? json::parse(*line, nullptr, false) : json();
    const bool ok = reply.is_object() && reply.value("ok", false);
    std::printf("  %-36s %s %llu moments in %6.2f s; ratio to the plain deletion with full-text rows %.1f\n",
                what.c_str(), ok ? "deleted" : "FAILED", ok ? reply["data"].value("deleted", 0ULL) : 0ULL, seconds,
                plain.with_full_text > 0 ? seconds / plain.with_full_text : 0);
    if (!ok && line) std::printf("    %s\n", line->substr(0, 300).c_str());
    print_where_the_time_went(threads_before, threads_after, machine_before, machine_after, seconds);
    double longest_wait = 0;
    for (Reader& reader : readers) {
        std::ranges::sort(reader.before);
        const double typical = reader.before.empty() ? 0 : reader.before[reader.before.size() / 2];
        longest_wait = std::max(longest_wait, reader.longest_during - typical);
        std::printf(
            "    %-40s alone %.3f s (median of %zu); %zu under way while it ran, the longest %.3f s; %zu failed; "
            "%zu moments of the hour in %zu replies asked after it\n",
            reader.name.c_str(), typical, reader.before.size(), reader.during, reader.longest_during, reader.failed,
            reader.cleared_shown, reader.after);
    }
    if (!readers.empty()) std::printf("    the readers' longest wait beyond their own time: %.3f s\n", longest_wait);
}

// The last hour cleared through the socket of a daemon over a copy of the year with that hour added:
// right after its start with three readers asking (two timeline listings, a search for a frequent
// word in a range), then, once the daemon is quiet, alone and with the same readers again, each
// hour added anew. Each against its plain deletion on the vault before the daemon.
// `in_place`: on the seeded vault itself, for a disk without room for a copy; the year's moments
// stay, the hours go, and the daemon's own writes stay for the next run.
void socket_clearings(const fs::path& vault, bool in_place) {
    std::printf("clearings of the last hour through the socket%s:\n", in_place ? ", on the seeded vault itself" : "");
    auto daemon = in_place ? timeline_vault::daemon_in_place(vault) : timeline_vault::daemon_over_copy(vault);
    const fs::path data = daemon->data;
    const std::vector<std::uint8_t> stills[] = {test_support::text_page_jpeg(1280, 800, 0)};
    const test_support::TimelineSeed seed =
        test_support::timeline_seed_in(*test_support::open_test_vault(data), common::now_ms() - 3'550'000, 0, stills);
    const auto [first_from, first_to] = add_last_hour(data, seed, "hour1");
    const PlainDeletion plain = plain_deletion_seconds(data, first_from, first_to);
    std::printf(
        "  the first hour's rows deleted in plain SQL on the vault before the daemon: %.3f s, %.3f s with their "
        "full-text rows (%s; the ratios below use the latter; the later hours hold as many rows of the same "
        "kind)\n",
        plain.moments_only, plain.with_full_text, plain.full_text_kind());
    const auto readers_of = [](std::int64_t hour_to_ms) {
        return std::vector<Reader>{
            {.name = "timeline_list newest 500 without text",
             .request = {{"type", "timeline_list"}, {"without_text", true}, {"limit", 500}},
             .id_key = "id"},
            {.name = "timeline_since two hours ago",
             .request = {{"type", "timeline_since"}, {"since_ms", hour_to_ms - 2 * kHourMs}},
             .id_key = "id"},
            {.name = "search \"invoice\" in the last 30 days",
             .request = {{"type", "search"},
                         {"query", "invoice"},
                         {"limit", 50},
                         {"from_ms", hour_to_ms - 30 * kDayMs},
                         {"to_ms", hour_to_ms + kHourMs}},
             .id_key = "moment_id"},
        };
    };
    timeline_vault::start(*daemon);
    {
        auto readers = readers_of(first_to);
        clear_the_last_hour(*daemon, "right after the start, three readers", "hour1", readers, plain);
    }
    std::printf("  the daemon was quiet %.1f s later\n", wait_until_quiet(daemon->process->pid()));
    {
        (void)add_last_hour(data, seed, "hour2");
        std::vector<Reader> none;
        clear_the_last_hour(*daemon, "quiet", "hour2", none, plain);
    }
    {
        auto readers = readers_of(add_last_hour(data, seed, "hour3").second);
        clear_the_last_hour(*daemon, "quiet, three readers", "hour3", readers, plain);
    }
    daemon->process->signal(SIGTERM);
    (void)daemon->process->wait_for_exit(std::chrono::seconds(120));
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        const test_support::PrivateKeyringAccount keyring_account;
        test_support::store_test_vault_key_in_keyring();
        const std::size_t moments = year_moments();
        const fs::path vault = timeline_vault::cached_vault(moments);
        // VANTOREL_BENCH_YEAR_IN_PLACE=1: only the clearings, on the seeded vault itself, which is
        // removed after (kept with "keep"), for a disk without room for copies of it; "socket":
        // only the clearings through the socket, which leave the year in place.
        if (const char* in_place = std::getenv("VANTOREL_BENCH_YEAR_IN_PLACE"); in_place && *in_place != '\0') {
            socket_clearings(vault, true);
            if (std::string(in_place) == "socket") return 0;
            clearings_at_scale(vault, moments, true);
            if (std::string(in_place) != "keep") fs::remove_all(vault);
            return 0;
        }
        socket_clearings(vault, false);
        clearings_at_scale(vault, moments, false);
        requests_at_scale(vault, moments);
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "year_bench: %s\n", failure.what());
        return 1;
    }
}
