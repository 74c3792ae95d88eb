// What the packer's pass costs a daemon that has nothing to pack, which runs it every five
// seconds for as long as it runs: at 10,000, 100,000 and 1,000,000 moments
// (VANTOREL_BENCH_IDLE_MOMENTS for other sizes, comma-separated), the CPU time of a pass as the
// packer's thread runs it (cut segments first, then cold stills) and the bytes it reads, per
// pass, as a share of one core, and per minute. The vault (packed_vault_seed.hpp) holds an older
// build's half of stills without a picture size, then packed moments, then two hours of hot
// stills. The baseline, in the same run on the same vault, is the candidate query as the engine
// answered it before the index of packable moments: through the index of unpacked moments,
// reading every such moment's row. Also prints what making that index costs the first opening
// of an older vault. Goal: at 1,000,000 moments, a pass costs under 0.5 % of a core; exits 1
// when it does not.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "vantorel/daemon/packing/gop_packer.hpp"
#include "vantorel/store/core/packable_moments.hpp"
#include "vantorel/test_support/packed_vault_seed.hpp"
#include "vantorel/test_support/proc_readings.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace {

using namespace vantorel;
using Clock = std::chrono::steady_clock;

constexpr double kPassPeriodSeconds = 5;
constexpr int kPassesAMinute = 12;
constexpr double kGoalShareOfCore = 0.005;
constexpr std::uint64_t kHotStills = 700;  // within two hours at one still every ten seconds
constexpr std::uint64_t kGoalMoments = 1'000'000;

// The candidate query before the packable moments' index.
constexpr const char* kUnindexedCandidates =
    "SELECT m.id, m.captured_at_ms, m.image_artifact_id, m.bundle_identifier, m.application_name, m.width, m.height "
    "FROM moments m "
    "WHERE " VANTOREL_PACKABLE_MOMENT("m.")
    "AND m.captured_at_ms <= ?1 "
    "AND m.id NOT IN (SELECT id FROM moments ORDER BY captured_at_ms DESC, id DESC LIMIT ?2) "
    "AND (EXISTS (SELECT 1 FROM text_evidence t WHERE t.moment_id = m.id AND t.source = 'ocr') "
    "     OR m.captured_at_ms <= ?3) "
    "ORDER BY m.captured_at_ms ASC, m.id ASC";

[[noreturn]] void give_up(const std::string& why) {
    std::fprintf(stderr, "gop_idle_pass_bench: %s\n", why.c_str());
    std::exit(2);
}

double thread_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

long bytes_read() {
    return test_support::read_proc_io(::getpid(), "rchar").value_or(0);
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Cost {
    double cpu_seconds = 0;  // a pass
    double bytes = 0;        // a pass
};

// A minute of passes, after one that warms up (the packer's first pass also lists cut segments).
template <class Pass>
Cost minute_of_passes(const Pass& pass) {
    pass();
    const double cpu = thread_cpu_seconds();
    const long read = bytes_read();
    for (int i = 0; i < kPassesAMinute; ++i) pass();
    return {(thread_cpu_seconds() - cpu) / kPassesAMinute, double(bytes_read() - read) / kPassesAMinute};
}

void print_cost(const char* name, const Cost& cost) {
    std::printf("    %-34s %8.3f ms cpu a pass = %6.3f %% of a core, %10.0f bytes a pass = %9.3f MB read a minute\n",
                name, cost.cpu_seconds * 1e3, cost.cpu_seconds / kPassPeriodSeconds * 100, cost.bytes,
                cost.bytes * kPassesAMinute / 1e6);
}

std::vector<std::uint64_t> sizes() {
    std::vector<std::uint64_t> out;
    if (const char* configured = std::getenv("VANTOREL_BENCH_IDLE_MOMENTS")) {
        std::stringstream list(configured);
        for (std::string item; std::getline(list, item, ',');) {
            if (const long long n = std::atoll(item.c_str()); n > 0) out.push_back(std::uint64_t(n));
        }
    }
    if (out.empty()) out = {10'000, 100'000, 1'000'000};
    return out;
}

// The ratio of the idle pass at `moments`, against its baseline; its share of a core.
double measure(std::uint64_t moments) {
    const test_support::TempDir root;
    const auto data_dir = root.path() / "data";
    const test_support::PackedVaultSeed seed{.first_at_ms = 1'735'689'600'000,
                                             .moments = moments,
                                             .sizeless_oldest = moments / 2,
                                             .unpacked_newest = std::min(kHotStills, moments)};
    const auto seeding = Clock::now();
    test_support::open_test_vault(data_dir).reset();
    {
        store::Database raw = test_support::open_raw_test_database(data_dir);
        test_support::seed_packed_vault(raw, seed);
        // As an older build left the vault.
        if (auto dropped = raw.exec("DROP INDEX " VANTOREL_PACKABLE_MOMENTS_INDEX "; PRAGMA wal_checkpoint(TRUNCATE);");
            !dropped) {
            give_up(dropped.error().text());
        }
    }
    std::printf("  %llu moments (seeded in %.1f s):\n", static_cast<unsigned long long>(moments),
                seconds_since(seeding));
    const auto first_opening = Clock::now();
    test_support::open_test_vault(data_dir).reset();
    const double first_opening_seconds = seconds_since(first_opening);
    const auto later_opening = Clock::now();
    auto vault = test_support::open_test_vault(data_dir);
    const double later_opening_seconds = seconds_since(later_opening);
    std::printf("    opening that makes the packable moments' index %.3f s, a later opening %.3f s\n",
                first_opening_seconds, later_opening_seconds);

    const std::int64_t now_ms = test_support::newest_seeded_ms(seed) + 5'000;
    daemon::GopPacker packer(daemon::GopPackerConfig{});
    const Cost ours = minute_of_passes([&] {
        auto cut = packer.repack_one_inner(*vault);
        auto packed = packer.pack_one_inner(*vault, now_ms);
        if (!cut || *cut || !packed || *packed) give_up("an idle pass found work or failed");
    });
    vault.reset();

    store::Database raw = test_support::open_raw_test_database(data_dir);
    auto statement = raw.prepare(kUnindexedCandidates);
    if (!statement) give_up(statement.error().text());
    const store::PackWindow window = daemon::GopPackerConfig{}.window();
    const Cost baseline = minute_of_passes([&] {
        statement->reset();
        statement->bind_all(now_ms - std::int64_t(window.hot_window_ms), std::int64_t(window.hot_min_stills),
                            now_ms - window.ocr_grace_ms);
        for (;;) {
            auto row = statement->step();
            if (!row) give_up(row.error().text());
            if (!*row) break;
        }
    });
    print_cost("the packer's idle pass", ours);
    print_cost("baseline: the query before the index", baseline);
    std::printf("    ratio cpu %.4f, bytes read %.4f\n", ours.cpu_seconds / baseline.cpu_seconds,
                baseline.bytes > 0 ? ours.bytes / baseline.bytes : 0.0);
    return ours.cpu_seconds / kPassPeriodSeconds;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("the packer's pass with nothing to pack, one every %.0f s:\n", kPassPeriodSeconds);
    bool met = true;
    for (const std::uint64_t moments : sizes()) {
        const double share = measure(moments);
        if (moments >= kGoalMoments) {
            std::printf("    goal at %llu moments: under %.1f %% of a core: %s\n",
                        static_cast<unsigned long long>(moments), kGoalShareOfCore * 100,
                        share < kGoalShareOfCore ? "met" : "MISSED");
            met = met && share < kGoalShareOfCore;
        }
    }
    return met ? 0 : 1;
}
