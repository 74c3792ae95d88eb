// Vault throughput: storing moments one by one as capture does, and retention over a vault of
// 100 000 moments (the cost of one deleting pass, and of the check that runs after every
// stored moment while the vault is under its limit).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vantorel/store/keyed_database.hpp"
#include "vantorel/store/vault.hpp"
#include "vantorel/store/vault_keys.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace {

using vantorel::store::Vault;
using vantorel::store::VaultConfig;

constexpr std::int64_t kMoments = 100'000;
constexpr std::int64_t kStillBytes = 60'000;

std::array<std::uint8_t, 32> bench_key() {
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return key;
}

class ScratchDir {
public:
    std::filesystem::path data_dir() const { return temp_.path() / "data"; }

private:
    vantorel::test_support::TempDir temp_;
};

std::shared_ptr<Vault> open_vault(const ScratchDir& dir, std::uint64_t limit) {
    const auto key = bench_key();
    auto vault = Vault::open_with_key(VaultConfig{dir.data_dir(), limit}, key);
    if (!vault) std::abort();
    return *vault;
}

// Rows only (no files): retention's cost is in the database, and file removal ignores misses.
// Every moment carries one indexed OCR text, as captured stills do.
void fill_with_moments(const ScratchDir& dir) {
    const auto key = bench_key();
    auto db = vantorel::store::open_keyed_database(dir.data_dir() / "vantorel.sqlite3",
                                                   vantorel::store::derive_database_key(key).span());
    if (!db) std::abort();
    const std::string sql =
        "BEGIN;"
        "INSERT INTO sessions VALUES ('bench-session', 0, NULL);"
        "INSERT INTO artifacts (id, content_type, byte_length, format_version) "
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kMoments - 1) +
        ") "
        "SELECT printf('still-%06d', i), 'image/jpeg', " +
        std::to_string(kStillBytes) +
        ", 1 FROM n;"
        "INSERT INTO moments (id, session_id, captured_at_ms, image_artifact_id) "
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kMoments - 1) +
        ") "
        "SELECT printf('moment-%06d', i), 'bench-session', 1000 * i, printf('still-%06d', i) FROM n;"
        "INSERT INTO text_evidence (id, session_id, moment_id, source, text, started_at_ms, model_version) "
        "SELECT 'ocr-' || id, session_id, id, 'ocr', 'recognised words on screen ' || id, captured_at_ms, 'bench' "
        "FROM moments;"
        "INSERT INTO evidence_fts (evidence_id, text) SELECT id, text FROM text_evidence;"
        "COMMIT;";
    if (!db->exec(sql.c_str())) std::abort();
}

void BM_InsertMoment(benchmark::State& state) {
    ScratchDir dir;
    auto vault = open_vault(dir, vantorel::store::kDefaultStorageLimitBytes);
    auto session = vault->create_session_sync(0);
    const std::vector<std::uint8_t> still(static_cast<std::size_t>(kStillBytes), 0x5A);
    std::int64_t at_ms = 0;
    for (auto _ : state) {
        auto moment = vault->insert_moment(session->id, ++at_ms, "image/jpeg", still);
        if (!moment) state.SkipWithError(moment.error().text().c_str());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InsertMoment)->Unit(benchmark::kMillisecond)->MinTime(5.0);

// Each iteration lowers the limit by 256 moments' worth, so retention runs exactly one full pass.
void BM_RetentionPass100k(benchmark::State& state) {
    ScratchDir dir;
    open_vault(dir, vantorel::store::kDefaultStorageLimitBytes).reset();
    fill_with_moments(dir);
    auto vault = open_vault(dir, vantorel::store::kDefaultStorageLimitBytes);
    std::uint64_t limit = static_cast<std::uint64_t>(kMoments) * (kStillBytes + 44);
    for (auto _ : state) {
        limit -= 256 * (kStillBytes + 44);
        if (auto set = vault->set_storage_limit_bytes(limit); !set) state.SkipWithError(set.error().text().c_str());
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_RetentionPass100k)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RetentionUnderLimit100k(benchmark::State& state) {
    ScratchDir dir;
    open_vault(dir, vantorel::store::kDefaultStorageLimitBytes).reset();
    fill_with_moments(dir);
    auto vault = open_vault(dir, vantorel::store::kDefaultStorageLimitBytes);
    for (auto _ : state) {
        if (auto kept = vault->enforce_retention(); !kept) state.SkipWithError(kept.error().text().c_str());
    }
}
BENCHMARK(BM_RetentionUnderLimit100k)->Unit(benchmark::kMillisecond);

}  // namespace
