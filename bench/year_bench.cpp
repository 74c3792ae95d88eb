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
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "timeline_vault.hpp"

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

    // The command line asked for the whole timeline, as a user types it.
    const fs::path out = daemon->root.path() / "cli.out";
    const fs::path err = daemon->root.path() / "cli.err";
    const std::string command =
        fmt::format("VANTOREL_SOCKET='{}' '{}' timeline_list >'{}' 2>'{}'", daemon->process->socket_path().string(),
                    (test_support::binary_dir() / "bin" / "vantorel").string(), out.string(), err.string());
    const auto cli_started = Clock::now();
    const int status = std::system(command.c_str());
    std::ifstream err_file(err);
    std::string error_text(std::istreambuf_iterator<char>(err_file), {});
    std::printf("  %-44s %8.3f s  exit %d, %ju bytes out, stderr: %s\n", "vantorel timeline_list",
                seconds_since(cli_started), WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                static_cast<std::uintmax_t>(fs::file_size(out)), error_text.substr(0, 300).c_str());
    daemon->process->signal(SIGTERM);
    (void)daemon->process->wait_for_exit(std::chrono::seconds(120));
}

// The baseline of a clearing: the same rows (the range's moments, their evidence by cascade, and
// those evidence's full-text rows) deleted by two plain statements in one transaction on the same
// vault, the full-text rows only marked deleted (their words stay in the index's pages), and
// rolled back so the clearing then finds them. Seconds until the deletions are done, the
// full-text index's part included: it does it when a savepoint begins, as here, or at the commit.
double plain_deletion_seconds(const fs::path& vault, std::int64_t from_ms, std::int64_t to_ms) {
    store::Database db = test_support::open_raw_test_database(vault);
    const auto run = [&](const std::string& sql) {
        if (auto done = db.exec(sql.c_str()); !done) throw std::runtime_error(done.error().text());
    };
    run("BEGIN IMMEDIATE; INSERT INTO evidence_fts (evidence_fts, rank) VALUES ('secure-delete', 0);");
    const auto started = Clock::now();
    run(fmt::format(
        "DELETE FROM evidence_fts WHERE rowid IN (SELECT id FROM evidence_fts_content WHERE c0 IN (SELECT id FROM "
        "text_evidence WHERE moment_id IN (SELECT id FROM moments WHERE captured_at_ms BETWEEN {0} AND {1}))); "
        "DELETE FROM moments WHERE captured_at_ms BETWEEN {0} AND {1}; SAVEPOINT deleted; RELEASE deleted;",
        from_ms, to_ms));
    const double seconds = seconds_since(started);
    run("ROLLBACK");
    return seconds;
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
            const double plain_seconds = plain_deletion_seconds(copy, next_ms, next_ms + span - 1);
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
                "  clearing %-8s %8llu moments in %7.2f s; the same rows deleted in plain SQL on the same vault %.2f "
                "s; "
                "ratio %.2f; another writer waited at most %.3f s\n",
                name, static_cast<unsigned long long>(*deleted), seconds, plain_seconds,
                plain_seconds > 0 ? seconds / plain_seconds : 0, longest_wait);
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

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        const test_support::PrivateKeyringAccount keyring_account;
        test_support::store_test_vault_key_in_keyring();
        const std::size_t moments = year_moments();
        const fs::path vault = timeline_vault::cached_vault(moments);
        // VANTOREL_BENCH_YEAR_IN_PLACE=1: only the clearings, on the seeded vault itself, which is
        // removed after (kept with "keep"), for a disk without room for copies of it.
        if (const char* in_place = std::getenv("VANTOREL_BENCH_YEAR_IN_PLACE"); in_place && *in_place != '\0') {
            clearings_at_scale(vault, moments, true);
            if (std::string(in_place) != "keep") fs::remove_all(vault);
            return 0;
        }
        clearings_at_scale(vault, moments, false);
        requests_at_scale(vault, moments);
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "year_bench: %s\n", failure.what());
        return 1;
    }
}
