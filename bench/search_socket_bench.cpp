// Full-text search of the real vantoreld over one vault of 1,000,000 evidence rows, end to end
// through the socket, against the same bm25 statement run directly on the database file with
// the SQLCipher library, for rare, frequent, prefix and CJK queries. Prints each query's median
// times and their ratio (goal: socket / raw <= 1.5). Run inside scripts/test-session.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "vantorel/store/index_text.hpp"
#include "vantorel/store/search/match_query.hpp"
#include "vantorel/store/keyed_database.hpp"
#include "vantorel/store/vault.hpp"
#include "vantorel/store/vault_keys.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace {

using namespace vantorel;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kEvidenceRows = 1'000'000;
constexpr int kLimit = 20;
constexpr int kRuns = 15;

constexpr const char* kSearchSql =
    "WITH ranked AS (SELECT te.id AS id, bm25(evidence_fts) AS score, te.started_at_ms AS at "
    "FROM evidence_fts JOIN text_evidence te ON te.id = evidence_fts.evidence_id "
    "WHERE evidence_fts MATCH ?1 ORDER BY score, at DESC, te.id ASC LIMIT ?2) "
    "SELECT COALESCE(te.moment_id, (SELECT m.id FROM moments m WHERE m.session_id = te.session_id "
    "AND m.captured_at_ms <= te.started_at_ms ORDER BY m.captured_at_ms DESC, m.id ASC LIMIT 1), ''), "
    "te.session_id, te.started_at_ms, te.source, te.text, ranked.score FROM ranked "
    "JOIN text_evidence te ON te.id = ranked.id ORDER BY ranked.score, ranked.at DESC, ranked.id ASC";

// Screen furniture, everyday words and a few CJK phrases, drawn with a skew towards the first.
const std::vector<std::string> kWords = {
    "File",   "Edit",       "View",         "Window",   "Help",     "Settings", "Search",    "Inbox",
    "Reply",  "Forward",    "Today",        "Calendar", "meeting",  "notes",    "draft",     "report",
    "budget", "project",    "review",       "deploy",   "build",    "failed",   "passed",    "branch",
    "commit", "merge",      "invoice",      "customer", "order",    "shipping", "total",     "会议记录",
    "请求书", "東京タワー", "プロジェクト", "设置",     "搜索结果", "下载",     "日本語入力"};

std::string screen_line(std::mt19937_64& rng, std::size_t row) {
    std::geometric_distribution<std::size_t> pick(0.12);
    std::uniform_int_distribution<int> length(4, 14);
    std::string line;
    const int words = length(rng);
    for (int i = 0; i < words; ++i) {
        if (!line.empty()) line += ' ';
        line += kWords[std::min(pick(rng), kWords.size() - 1)];
    }
    if (row % 100'000 == 7) line += " zephyrine-4471";  // the rare term: ten rows
    line += " #" + std::to_string(row % 9973);
    return line;
}

bool check(const store::StoreResult<void>& done, const char* what) {
    if (!done) std::fprintf(stderr, "%s: %s\n", what, done.error().text().c_str());
    return static_cast<bool>(done);
}

bool fill_vault(const std::filesystem::path& data_dir) {
    store::LinuxKeychainProvider keys;
    std::string session_id;
    std::string moment_id;
    {
        auto vault = store::Vault::open({.data_dir = data_dir}, keys);
        if (!vault) return check(std::unexpected(vault.error()), "open vault");
        auto session = (*vault)->moments().create_session(0);
        if (!session) return check(std::unexpected(session.error()), "session");
        auto moment = (*vault)->moments().insert(session->id, 0, "image/jpeg", std::vector<std::uint8_t>(16, 1));
        if (!moment) return check(std::unexpected(moment.error()), "moment");
        session_id = session->id;
        moment_id = moment->id;
    }
    auto key = keys.load_or_create();
    if (!key) return check(std::unexpected(key.error()), "vault key");
    auto db =
        store::open_keyed_database(data_dir / store::kDatabaseFileName, store::derive_database_key(key->span()).span());
    if (!db) return check(std::unexpected(db.error()), "raw database");
    auto transaction = store::Transaction::begin(*db);
    if (!transaction) return check(std::unexpected(transaction.error()), "begin");
    auto evidence = db->prepare(
        "INSERT INTO text_evidence (id, session_id, moment_id, source, text, started_at_ms, model_version) "
        "VALUES (?1, ?2, ?3, 'ocr', ?4, ?5, 'bench')");
    auto index = db->prepare("INSERT INTO evidence_fts (evidence_id, text) VALUES (?1, ?2)");
    if (!evidence || !index) return check(std::unexpected(db->last_error()), "prepare");
    std::mt19937_64 rng(42);
    for (std::size_t row = 0; row < kEvidenceRows; ++row) {
        char id[24];
        std::snprintf(id, sizeof id, "ev-%09zu", row);
        const std::string text = screen_line(rng, row);
        evidence->reset();
        evidence->bind_all(std::string_view(id), session_id, moment_id, text, static_cast<std::int64_t>(row));
        index->reset();
        index->bind_all(std::string_view(id), store::index_text(text));
        if (!check(evidence->run(), "insert evidence") || !check(index->run(), "insert index")) return false;
    }
    return check(transaction->commit(), "commit");
}

template <class Run>
double median_ms(Run run) {
    run();  // warm the page cache and the statement caches
    std::vector<double> samples;
    for (int i = 0; i < kRuns; ++i) {
        const auto started = Clock::now();
        if (!run()) return -1;
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    std::nth_element(samples.begin(), samples.begin() + kRuns / 2, samples.end());
    return samples[kRuns / 2];
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    test_support::PrivateKeyringAccount keyring_account;
    test_support::TempDir root;
    const auto data_dir = root.path() / "data";
    const auto generation_started = Clock::now();
    if (!fill_vault(data_dir)) return 1;
    std::printf("generated %zu evidence rows in %.1f s\n", kEvidenceRows,
                std::chrono::duration<double>(Clock::now() - generation_started).count());

    store::LinuxKeychainProvider keys;
    auto key = keys.load_or_create();
    auto raw =
        store::open_keyed_database(data_dir / store::kDatabaseFileName, store::derive_database_key(key->span()).span());
    if (!raw) return 1;
    test_support::DaemonProcess daemon(root.path() / "run" / "vantorel.sock", data_dir);
    if (!daemon.wait_until_listening()) {
        std::fprintf(stderr, "vantoreld did not start:\n%s", daemon.error_output().c_str());
        return 1;
    }

    struct Query {
        const char* kind;
        std::string text;
    };
    const std::vector<Query> mix = {
        {"rare", "zephyrine-4471"}, {"frequent", "settings"}, {"prefix", "東"}, {"cjk", "会议记录"}};
    int result = 0;
    for (const Query& query : mix) {
        const std::string line = nlohmann::json{{"type", "search"}, {"query", query.text}, {"limit", kLimit}}.dump();
        // The test client gives up after 20 s without a reply, which counts as a failed query.
        const double socket_ms = median_ms([&] {
            try {
                return daemon.connect().call(line).value("ok", false);
            } catch (const std::runtime_error&) {
                return false;
            }
        });
        const auto expression = store::match_query(query.text);
        const double raw_ms = median_ms([&] {
            auto stmt = raw->prepare(kSearchSql);
            if (!stmt) return false;
            stmt->bind_all(*expression, std::int64_t{kLimit});
            while (true) {
                auto more = stmt->step();
                if (!more) return false;
                if (!*more) return true;
            }
        });
        if (socket_ms < 0 || raw_ms < 0) {
            std::printf("search %-8s failed or took longer than the client waits\n", query.kind);
            result = 1;
            continue;
        }
        std::printf("search %-8s socket %8.2f ms  raw fts5 %8.2f ms  ratio %.2f (goal <= 1.50)\n", query.kind,
                    socket_ms, raw_ms, socket_ms / raw_ms);
    }
    daemon.signal(SIGTERM);
    (void)daemon.wait_for_exit();
    return result;
}
