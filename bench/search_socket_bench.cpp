// Full-text search of the real vantoreld over one vault of 1,000,000 evidence rows, end to end
// through the socket, against the bm25 ranking run directly on the database file with the
// SQLCipher library, for rare, frequent, prefix and CJK queries. Prints each query's median
// times and their ratio (goal: socket / raw <= 1.5), beside the socket's own round trip (a ping
// on a connection of its own), and checks once per query that the socket gives exactly the hits
// of the plain one-statement search. Run inside scripts/test-session.
//
// VANTOREL_SEARCH_BENCH_ROWS picks a smaller corpus for a quick run. The generated vault is kept
// under the build directory, keyed by the generator version, the row count and the schema
// version, and copied for each run, since making a million rows takes minutes.
#include "vantorel/test_support/build_paths.hpp"
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "vantorel/store/core/schema.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/store/core/vault_keys.hpp"
#include "vantorel/store/search/index_text.hpp"
#include "vantorel/store/search/match_query.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel;
using Clock = std::chrono::steady_clock;

// Changes whenever the generated corpus changes, so an older cached vault is not reused.
constexpr int kGeneratorVersion = 2;
constexpr std::size_t kDefaultEvidenceRows = 1'000'000;
constexpr int kLimit = 20;
constexpr int kRuns = 15;
// A rare term's search takes well under a millisecond, where a loaded machine's scheduling moves
// a median of few runs by as much: it gets many more, as does the socket's own round trip.
constexpr int kQuickRuns = 301;
constexpr std::chrono::seconds kReplyWait{120};

// The plain bm25 ranking inside the full-text table: the work no search over it can avoid.
constexpr const char* kRawRankSql =
    "SELECT evidence_id, bm25(evidence_fts) FROM evidence_fts WHERE evidence_fts MATCH ?1 "
    "ORDER BY bm25(evidence_fts) LIMIT ?2";

// The search as one statement, ranking every match with its evidence row; the reference for
// what the daemon must answer.
constexpr const char* kOneStatementSql =
    "SELECT COALESCE(te.moment_id, (SELECT m.id FROM moments m WHERE m.session_id = te.session_id "
    "AND m.captured_at_ms <= te.started_at_ms ORDER BY m.captured_at_ms DESC, m.id ASC LIMIT 1), ''), "
    "te.session_id, te.started_at_ms, te.source, te.text, bm25(evidence_fts) FROM evidence_fts "
    "JOIN text_evidence te ON te.id = evidence_fts.evidence_id WHERE evidence_fts MATCH ?1 "
    "ORDER BY bm25(evidence_fts), te.started_at_ms DESC, te.id ASC LIMIT ?2";

// Screen furniture, everyday words and a few CJK phrases, drawn with a skew towards the first.
const std::vector<std::string> kWords = {
    "File",   "Edit",       "View",         "Window",   "Help",     "Settings", "Search",    "Inbox",
    "Reply",  "Forward",    "Today",        "Calendar", "meeting",  "notes",    "draft",     "report",
    "budget", "project",    "review",       "deploy",   "build",    "failed",   "passed",    "branch",
    "commit", "merge",      "invoice",      "customer", "order",    "shipping", "total",     "会议记录",
    "请求书", "東京タワー", "プロジェクト", "设置",     "搜索结果", "下载",     "日本語入力"};

std::size_t evidence_rows() {
    const char* chosen = std::getenv("VANTOREL_SEARCH_BENCH_ROWS");
    if (chosen == nullptr || *chosen == '\0') return kDefaultEvidenceRows;
    const long long rows = std::atoll(chosen);
    if (rows < 1) throw std::runtime_error("VANTOREL_SEARCH_BENCH_ROWS must be a positive number of rows");
    return static_cast<std::size_t>(rows);
}

std::string screen_line(std::mt19937_64& rng, std::size_t row, std::size_t rare_spacing) {
    std::geometric_distribution<std::size_t> pick(0.12);
    std::uniform_int_distribution<int> length(4, 14);
    std::string line;
    const int words = length(rng);
    for (int i = 0; i < words; ++i) {
        if (!line.empty()) line += ' ';
        line += kWords[std::min(pick(rng), kWords.size() - 1)];
    }
    if (row % rare_spacing == 7 % rare_spacing) line += " zephyrine-4471";
    line += " #" + std::to_string(row % 9973);
    return line;
}

void check(const store::StoreResult<void>& done, const char* what) {
    if (!done) throw std::runtime_error(fmt::format("{}: {}", what, done.error().text()));
}

// One session with one moment, and every evidence row on it, written in one transaction on a
// connection with a large page cache.
void fill_vault(const fs::path& data_dir, std::size_t rows) {
    std::string session_id;
    std::string moment_id;
    {
        auto vault = test_support::open_test_vault(data_dir);
        auto session = vault->moments().create_session(0);
        if (!session) throw std::runtime_error("session: " + session.error().text());
        auto moment = vault->moments().insert(session->id, 0, "image/jpeg", std::vector<std::uint8_t>(16, 1));
        if (!moment) throw std::runtime_error("moment: " + moment.error().text());
        session_id = session->id;
        moment_id = moment->id;
    }
    store::Database db = test_support::open_raw_test_database(data_dir);
    // The corpus is generated text that a crash may lose: no syncs, and a large page cache.
    // (Memory security cannot be switched off once the process has used it, so it stays on.)
    check(db.exec("PRAGMA cache_size = -262144; PRAGMA synchronous = OFF;"), "bulk settings");
    auto transaction = store::Transaction::begin(db);
    if (!transaction) check(std::unexpected(transaction.error()), "begin");
    auto evidence = db.prepare(
        "INSERT INTO text_evidence (id, session_id, moment_id, source, text, started_at_ms, model_version) "
        "VALUES (?1, ?2, ?3, 'ocr', ?4, ?5, 'bench')");
    auto index = db.prepare("INSERT INTO evidence_fts (evidence_id, text) VALUES (?1, ?2)");
    if (!evidence || !index) check(std::unexpected(db.last_error()), "prepare");
    std::mt19937_64 rng(42);
    const std::size_t rare_spacing = std::max<std::size_t>(rows / 10, 1);  // the rare term on ten rows
    for (std::size_t row = 0; row < rows; ++row) {
        char id[24];
        std::snprintf(id, sizeof id, "ev-%09zu", row);
        const std::string text = screen_line(rng, row, rare_spacing);
        evidence->reset();
        evidence->bind_all(std::string_view(id), session_id, moment_id, text, static_cast<std::int64_t>(row));
        index->reset();
        index->bind_all(std::string_view(id), store::index_text(text));
        check(evidence->run(), "insert evidence");
        check(index->run(), "insert index");
    }
    check(transaction->commit(), "commit");
    check(db.exec("PRAGMA wal_checkpoint(TRUNCATE);"), "checkpoint");
}

// The cached corpus of `rows` rows, generated first when the build directory has none.
fs::path cached_vault(std::size_t rows) {
    const fs::path cache = vantorel::test_support::binary_dir() / "bench" / "search-vault-cache" /
                           fmt::format("g{}-s{}-{}", kGeneratorVersion, store::kCurrentSchemaVersion, rows);
    if (fs::exists(cache)) {
        std::printf("reusing the generated vault in %s\n", cache.c_str());
        return cache;
    }
    // Generated beside its final place and renamed, so an interrupted run leaves no half corpus.
    const fs::path partial = cache.string() + fmt::format(".partial-{}", ::getpid());
    fs::remove_all(partial);
    fs::create_directories(cache.parent_path());
    const auto started = Clock::now();
    fill_vault(partial, rows);
    fs::rename(partial, cache);
    std::printf("generated %zu evidence rows in %.1f s\n", rows,
                std::chrono::duration<double>(Clock::now() - started).count());
    return cache;
}

double median(std::vector<double> samples) {
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

template <class Run>
std::optional<double> timed_ms(Run& run) {
    const auto started = Clock::now();
    if (!run()) return std::nullopt;
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

struct Medians {
    double socket_ms = 0;
    double raw_ms = 0;
};

// The two runs alternate, so that both see the same load of a shared machine; the first pair
// warms the page cache and the statement caches. Nothing when a run fails.
template <class Socket, class Raw>
std::optional<Medians> paired_medians(int runs, Socket socket, Raw raw) {
    if (!socket() || !raw()) return std::nullopt;
    std::vector<double> socket_samples;
    std::vector<double> raw_samples;
    for (int i = 0; i < runs; ++i) {
        const auto socket_ms = timed_ms(socket);
        const auto raw_ms = timed_ms(raw);
        if (!socket_ms || !raw_ms) return std::nullopt;
        socket_samples.push_back(*socket_ms);
        raw_samples.push_back(*raw_ms);
    }
    return Medians{median(std::move(socket_samples)), median(std::move(raw_samples))};
}

bool step_through(store::Statement& stmt) {
    while (true) {
        auto more = stmt.step();
        if (!more) return false;
        if (!*more) return true;
    }
}

// The hits of the one-statement search, as the socket writes them.
nlohmann::json reference_hits(store::Database& raw, const std::string& expression) {
    auto stmt = raw.prepare(kOneStatementSql);
    if (!stmt) throw std::runtime_error("reference: " + stmt.error().text());
    stmt->bind_all(expression, std::int64_t{kLimit});
    nlohmann::json hits = nlohmann::json::array();
    while (true) {
        auto more = stmt->step();
        if (!more) throw std::runtime_error("reference: " + more.error().text());
        if (!*more) return hits;
        hits.push_back({{"moment_id", stmt->text(0)},
                        {"session_id", stmt->text(1)},
                        {"captured_at_ms", stmt->int64(2)},
                        {"source", stmt->text(3)},
                        {"text", stmt->text(4)},
                        {"score", -static_cast<float>(stmt->real(5))}});
    }
}

// Scores travel as 32-bit floats in their shortest decimal form, so they compare as floats.
bool same_hits(const nlohmann::json& answered, const nlohmann::json& expected) {
    if (!answered.is_array() || answered.size() != expected.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        for (const char* key : {"moment_id", "session_id", "captured_at_ms", "source", "text"}) {
            if (answered[i].value(key, nlohmann::json()) != expected[i][key]) return false;
        }
        if (!answered[i].contains("score") || !answered[i]["score"].is_number()) return false;
        if (answered[i]["score"].get<float>() != expected[i]["score"].get<float>()) return false;
    }
    return true;
}

int run_mix(test_support::DaemonProcess& daemon, store::Database& raw) {
    struct Query {
        const char* kind;
        std::string text;
        int runs;
    };
    const std::vector<Query> mix = {{"rare", "zephyrine-4471", kQuickRuns},
                                    {"frequent", "settings", kRuns},
                                    {"prefix", "東", kRuns},
                                    {"cjk", "会议记录", kRuns}};
    int result = 0;
    // What any request costs through the socket, a connection of its own included: the part of a
    // search's time that is not the search.
    std::vector<double> pings;
    for (int i = 0; i < kQuickRuns; ++i) {
        const auto started = Clock::now();
        (void)test_support::Client(daemon.socket_path(), kReplyWait).call(test_support::kPing);
        pings.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    std::printf("ping     socket %8.2f ms  (the round trip of a request on a connection of its own)\n",
                median(std::move(pings)));
    for (const Query& query : mix) {
        const std::string line = nlohmann::json{{"type", "search"}, {"query", query.text}, {"limit", kLimit}}.dump();
        const auto expression = store::match_query(query.text);
        nlohmann::json answer;
        // A client that waits longer than a test's: a frequent term over a million rows takes
        // seconds even in its floor. A reply that does not come counts as a failed query.
        const auto ask = [&] {
            try {
                answer = test_support::Client(daemon.socket_path(), kReplyWait).call(line);
                return answer.value("ok", false);
            } catch (const std::runtime_error&) {
                return false;
            }
        };
        const auto medians = paired_medians(query.runs, ask, [&] {
            auto stmt = raw.prepare(kRawRankSql);
            if (!stmt) return false;
            stmt->bind_all(expression->text, std::int64_t{kLimit});
            return step_through(*stmt);
        });
        if (!medians) {
            std::printf("search %-8s failed or took longer than the client waits\n", query.kind);
            result = 1;
            continue;
        }
        const auto one_statement_started = Clock::now();
        const nlohmann::json expected = reference_hits(raw, expression->text);
        const double one_statement_ms =
            std::chrono::duration<double, std::milli>(Clock::now() - one_statement_started).count();
        const bool same = same_hits(answer["data"], expected);
        std::printf(
            "search %-8s socket %8.2f ms  raw fts5 rank %8.2f ms  ratio %.2f (goal <= 1.50)  "
            "[one-statement search %.0f ms, %zu hits, %s]\n",
            query.kind, medians->socket_ms, medians->raw_ms, medians->socket_ms / medians->raw_ms, one_statement_ms,
            expected.size(), same ? "same hits" : "HITS DIFFER");
        if (!same) result = 1;
    }
    return result;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        const std::size_t rows = evidence_rows();
        const fs::path cache = cached_vault(rows);
        test_support::PrivateKeyringAccount keyring_account;
        test_support::store_test_vault_key_in_keyring();
        test_support::TempDir root;
        const fs::path data_dir = root.path() / "data";
        fs::copy(cache, data_dir, fs::copy_options::recursive);

        test_support::DaemonProcess daemon(root.path() / "run" / "vantorel.sock", data_dir);
        if (!daemon.wait_until_listening()) {
            std::fprintf(stderr, "vantoreld did not start:\n%s", daemon.error_output().c_str());
            return 1;
        }
        store::Database raw = test_support::open_raw_test_database(data_dir);
        std::printf("%zu evidence rows, %d hits per query, median of %d runs (%d for the rare term)\n", rows, kLimit,
                    kRuns, kQuickRuns);
        const int result = run_mix(daemon, raw);
        daemon.signal(SIGTERM);
        (void)daemon.wait_for_exit();
        return result;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "search_socket_bench: %s\n", failure.what());
        return 1;
    }
}
