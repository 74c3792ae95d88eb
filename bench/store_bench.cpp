// The vault on the capture path, each figure beside the baseline it names, in one run:
// 1. insert_moment (a sealed 60 KB still written and synced, two commits, the retention check)
//    against a raw SQLCipher program on a file of the same schema that does the same sealing and
//    file write and the same two commits with the same pragmas, through statements it prepared
//    once. CPU per insert and wall-clock rates; goal: CPU <= 1.3x the raw program.
// 2. insert_moment into a vault of VANTOREL_BENCH_MOMENTS moments (default 1,000,000, generated
//    in one transaction) against the same into an empty vault, with the retention check alone;
//    goal: <= 1.2x.
// 3. Opening a fresh vault against the least a fresh vault needs: four keyed connections with
//    the same settings and one commit on the writer. Goal: <= 0.15 s.
// Rounds of the two sides alternate, so machine noise falls on both.
#include <sqlcipher/sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vantorel/common/atomic_file.hpp"
#include "vantorel/common/hex.hpp"
#include "vantorel/common/uuid.hpp"
#include "vantorel/store/artifacts/artifact_envelope.hpp"
#include "vantorel/store/core/keyed_database.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/store/core/vault_keys.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kStillBytes = 60'000;
constexpr int kRounds = 5;
constexpr int kInsertsPerRound = 100;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "store_bench: %s\n", what.c_str());
    std::exit(1);
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

struct Cost {
    double cpu_ms = 0;  // per operation
    double wall_per_second = 0;
};

// Medians over rounds of `count` operations, the two sides taking turns.
std::pair<Cost, Cost> alternate(const std::function<void()>& first, const std::function<void()>& second, int count) {
    std::vector<double> cpu[2], rate[2];
    for (int round = 0; round < kRounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const auto& run = side == 0 ? first : second;
            const double cpu_before = cpu_seconds();
            const auto started = Clock::now();
            for (int i = 0; i < count; ++i) run();
            const double wall = std::chrono::duration<double>(Clock::now() - started).count();
            cpu[side].push_back((cpu_seconds() - cpu_before) * 1000 / count);
            rate[side].push_back(count / wall);
        }
    }
    return {Cost{median(cpu[0]), median(rate[0])}, Cost{median(cpu[1]), median(rate[1])}};
}

std::shared_ptr<store::Vault> open_vault(const fs::path& data_dir) {
    return test_support::open_test_vault(data_dir);
}

fs::path database_path(const fs::path& data_dir) {
    return data_dir / store::kDatabaseFileName;
}

std::string raw_key_literal() {
    const auto key = test_support::test_vault_key();
    const auto database_key = store::derive_database_key(key);
    return "x'" + common::hex_encode(database_key.span()) + "'";
}

void raw_exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
}

// One connection opened, keyed and set up as the vault's are, with the plain library calls. The
// engine's blocks are wiped by the allocator the vault's first connection put in place for the
// whole process, so the cipher's memory security stays off, as on the vault's connections.
sqlite3* raw_open(const fs::path& path) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) fail("raw open");
    sqlite3_busy_timeout(db, 5000);
    const std::string key = raw_key_literal();
    if (sqlite3_key_v2(db, "main", key.data(), static_cast<int>(key.size())) != SQLITE_OK) fail("raw key");
    raw_exec(db, "SELECT COUNT(*) FROM sqlite_master");
    raw_exec(db,
             "PRAGMA cipher_memory_security = OFF; PRAGMA foreign_keys = ON; PRAGMA secure_delete = ON;"
             "PRAGMA temp_store = MEMORY; PRAGMA journal_mode = WAL;");
    return db;
}

// The raw program of figure 1: what insert_moment must do, with nothing of the store around it.
class RawInserter {
public:
    RawInserter(const fs::path& data_dir, std::string session_id)
        : db_(raw_open(database_path(data_dir))),
          artifacts_dir_(data_dir / store::kArtifactsDirName),
          session_id_(std::move(session_id)),
          wrap_key_(store::derive_artifact_wrap_key(test_support::test_vault_key())) {
        prepare(
            "INSERT INTO artifacts (id, content_type, byte_length, format_version, wrapped_key, wrapping_nonce) "
            "VALUES (?1, 'image/jpeg', ?2, 1, ?3, ?4)",
            &insert_artifact_);
        prepare(
            "INSERT INTO moments (id, session_id, captured_at_ms, image_artifact_id, is_favorite, still_origin) "
            "VALUES (?1, ?2, ?3, ?4, 0, 'capture')",
            &insert_moment_);
    }
    ~RawInserter() {
        sqlite3_finalize(insert_artifact_);
        sqlite3_finalize(insert_moment_);
        sqlite3_close_v2(db_);
    }

    void insert(std::int64_t at_ms, const std::vector<std::uint8_t>& still) {
        const std::string artifact_id = common::new_uuid_v7();
        auto sealed = store::encrypt_artifact(wrap_key_.span(), artifact_id, "image/jpeg", still);
        if (!sealed) fail("seal");
        if (!common::write_file_atomically(artifacts_dir_ / (artifact_id + ".vnv1"), sealed->bytes, 0600)) {
            fail("write");
        }
        sqlite3_bind_text(insert_artifact_, 1, artifact_id.data(), static_cast<int>(artifact_id.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert_artifact_, 2, static_cast<sqlite3_int64>(still.size()));
        sqlite3_bind_blob(insert_artifact_, 3, sealed->wrapped_key.data(), static_cast<int>(sealed->wrapped_key.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert_artifact_, 4, sealed->wrapping_nonce.data(),
                          static_cast<int>(sealed->wrapping_nonce.size()), SQLITE_TRANSIENT);
        step(insert_artifact_);
        const std::string moment_id = common::new_uuid_v7();
        sqlite3_bind_text(insert_moment_, 1, moment_id.data(), static_cast<int>(moment_id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_moment_, 2, session_id_.data(), static_cast<int>(session_id_.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert_moment_, 3, at_ms);
        sqlite3_bind_text(insert_moment_, 4, artifact_id.data(), static_cast<int>(artifact_id.size()),
                          SQLITE_TRANSIENT);
        step(insert_moment_);
    }

private:
    void prepare(const char* sql, sqlite3_stmt** stmt) {
        if (sqlite3_prepare_v2(db_, sql, -1, stmt, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db_));
    }
    void step(sqlite3_stmt* stmt) {
        if (sqlite3_step(stmt) != SQLITE_DONE) fail(sqlite3_errmsg(db_));
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }

    sqlite3* db_;
    fs::path artifacts_dir_;
    std::string session_id_;
    common::SecureBuffer wrap_key_;
    sqlite3_stmt* insert_artifact_ = nullptr;
    sqlite3_stmt* insert_moment_ = nullptr;
};

class VaultInserter {
public:
    explicit VaultInserter(std::shared_ptr<store::Vault> vault) : vault_(std::move(vault)) {
        auto session = vault_->moments().create_session(0);
        if (!session) fail(session.error().text());
        session_id_ = session->id;
    }
    void insert(std::int64_t at_ms, const std::vector<std::uint8_t>& still) {
        if (auto moment = vault_->moments().insert(session_id_, at_ms, "image/jpeg", still); !moment) {
            fail(moment.error().text());
        }
    }
    void check_retention() {
        if (auto kept = vault_->retention().enforce(); !kept) fail(kept.error().text());
    }
    const std::string& session_id() const { return session_id_; }

private:
    std::shared_ptr<store::Vault> vault_;
    std::string session_id_;
};

// Rows only, in one transaction: stills of the benchmark's size, one moment each.
void fill_with_moments(const fs::path& data_dir, std::int64_t moments) {
    sqlite3* db = raw_open(database_path(data_dir));
    const std::string n = std::to_string(moments - 1);
    const std::string sql =
        "BEGIN;"
        "INSERT INTO sessions VALUES ('bench-session', 0, NULL);"
        "INSERT INTO artifacts (id, content_type, byte_length, format_version) "
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        n + ") SELECT printf('still-%09d', i), 'image/jpeg', " + std::to_string(kStillBytes) +
        ", 1 FROM n;"
        "INSERT INTO moments (id, session_id, captured_at_ms, image_artifact_id) "
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        n +
        ") SELECT printf('moment-%09d', i), 'bench-session', 1000 * i, printf('still-%09d', i) FROM n;"
        "COMMIT;";
    raw_exec(db, sql.c_str());
    sqlite3_close_v2(db);
}

std::int64_t bench_moments() {
    const char* text = std::getenv("VANTOREL_BENCH_MOMENTS");
    if (text == nullptr || *text == '\0') return 1'000'000;
    const long long value = std::atoll(text);
    if (value < 1) fail("VANTOREL_BENCH_MOMENTS must be a positive count");
    return value;
}

void insert_against_raw(const std::vector<std::uint8_t>& still) {
    test_support::TempDir vault_dir, raw_dir;
    VaultInserter vault(open_vault(vault_dir.path() / "data"));
    std::string raw_session;
    {
        VaultInserter schema_maker(open_vault(raw_dir.path() / "data"));
        raw_session = schema_maker.session_id();
    }
    RawInserter raw(raw_dir.path() / "data", raw_session);
    std::int64_t at_ms = 1'700'000'000'000;
    const auto [store_cost, raw_cost] =
        alternate([&] { vault.insert(++at_ms, still); }, [&] { raw.insert(++at_ms, still); }, kInsertsPerRound);
    std::printf(
        "insert_moment          %7.3f ms CPU %6.0f/s wall | raw SQLCipher %7.3f ms CPU %6.0f/s wall | CPU %.2fx "
        "(goal <= 1.30x)\n",
        store_cost.cpu_ms, store_cost.wall_per_second, raw_cost.cpu_ms, raw_cost.wall_per_second,
        store_cost.cpu_ms / raw_cost.cpu_ms);
}

void insert_at_scale(const std::vector<std::uint8_t>& still) {
    const std::int64_t moments = bench_moments();
    test_support::TempDir big_dir, empty_dir;
    const fs::path big_data = big_dir.path() / "data";
    open_vault(big_data).reset();
    const auto filled = Clock::now();
    fill_with_moments(big_data, moments);
    std::printf("generated a vault of %lld moments in %.1f s\n", static_cast<long long>(moments),
                std::chrono::duration<double>(Clock::now() - filled).count());
    const auto opened = Clock::now();
    VaultInserter big(open_vault(big_data));
    const double open_seconds = std::chrono::duration<double>(Clock::now() - opened).count();
    VaultInserter empty(open_vault(empty_dir.path() / "data"));
    std::int64_t at_ms = moments * 1000;
    const auto [big_cost, empty_cost] =
        alternate([&] { big.insert(++at_ms, still); }, [&] { empty.insert(++at_ms, still); }, kInsertsPerRound);
    std::printf(
        "insert at %lld moments %7.3f ms CPU %6.0f/s wall | empty vault %7.3f ms CPU %6.0f/s wall | CPU %.2fx, wall "
        "%.2fx (goal <= 1.20x)\n",
        static_cast<long long>(moments), big_cost.cpu_ms, big_cost.wall_per_second, empty_cost.cpu_ms,
        empty_cost.wall_per_second, big_cost.cpu_ms / empty_cost.cpu_ms,
        empty_cost.wall_per_second / big_cost.wall_per_second);
    const auto [big_check, empty_check] =
        alternate([&] { big.check_retention(); }, [&] { empty.check_retention(); }, kInsertsPerRound * 10);
    std::printf(
        "retention check under the limit: %.4f ms CPU at %lld moments | %.4f ms empty | %.2fx; opening it %.2f s\n",
        big_check.cpu_ms, static_cast<long long>(moments), empty_check.cpu_ms, big_check.cpu_ms / empty_check.cpu_ms,
        open_seconds);
}

void open_fresh_vault() {
    std::vector<double> vault_seconds, raw_seconds;
    for (int round = 0; round < kRounds; ++round) {
        {
            test_support::TempDir dir;
            const auto started = Clock::now();
            open_vault(dir.path() / "data").reset();
            vault_seconds.push_back(std::chrono::duration<double>(Clock::now() - started).count());
        }
        {
            test_support::TempDir dir;
            const auto started = Clock::now();
            const fs::path path = dir.path() / "vantorel.sqlite3";
            std::vector<sqlite3*> connections;
            connections.push_back(raw_open(path));
            raw_exec(connections[0], "CREATE TABLE t (x INTEGER)");
            for (int i = 0; i < 3; ++i) connections.push_back(raw_open(path));
            for (sqlite3* db : connections) sqlite3_close_v2(db);
            raw_seconds.push_back(std::chrono::duration<double>(Clock::now() - started).count());
        }
    }
    const double vault_open = median(vault_seconds);
    const double raw_open_seconds = median(raw_seconds);
    std::printf(
        "open a fresh vault     %7.3f s | four keyed connections and one commit %7.3f s | %.2fx (goal <= 0.15 s)\n",
        vault_open, raw_open_seconds, vault_open / raw_open_seconds);
}

}  // namespace

int main() {
    const std::vector<std::uint8_t> still(kStillBytes, 0x5A);
    insert_against_raw(still);
    open_fresh_vault();
    insert_at_scale(still);
    return 0;
}
