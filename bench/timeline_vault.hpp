// What the timeline benchmarks share: seeded vaults kept under the build directory between runs,
// a daemon over a copy of one (recording a still a second from a helper that answers at once),
// and the baseline, the daemon's listing as one statement on the raw database file.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "vantorel/store/components/moment_rows.hpp"
#include "vantorel/store/core/schema.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/fake_capture_helper.hpp"
#include "vantorel/test_support/jpeg_fixture.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/timeline_seed.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace timeline_vault {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline constexpr int kSeedVersion = 5;
// 2025-01-01: every seeded moment lies before anything recorded now.
inline constexpr std::int64_t kSeedStart = 1'735'689'600'000;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Whether seeded moments carry their text's line regions, so that a search's hits outline and
// blink the words they matched as a recorded vault's do: VANTOREL_BENCH_OCR_REGIONS=0 for none.
inline bool seeds_ocr_regions() {
    const char* regions = std::getenv("VANTOREL_BENCH_OCR_REGIONS");
    return !regions || std::string(regions) != "0";
}

// The seeded vault of `moments` moments under the fixture key, the first at `first_at_ms`,
// generated first when the build directory has none.
inline fs::path cached_vault(std::size_t moments, std::int64_t first_at_ms = kSeedStart) {
    using namespace vantorel;
    std::string name = fmt::format("g{}-s{}-{}", kSeedVersion, store::kCurrentSchemaVersion, moments);
    if (first_at_ms != kSeedStart) name += fmt::format("-from-{}", first_at_ms);
    if (!seeds_ocr_regions()) name += "-without-regions";
    const fs::path cache = test_support::binary_dir() / "bench" / "timeline-vault-cache" / name;
    if (fs::exists(cache)) return cache;
    // Generated beside its final place and renamed, so an interrupted run leaves no half vault.
    const fs::path partial = cache.string() + fmt::format(".partial-{}", ::getpid());
    fs::remove_all(partial);
    fs::create_directories(cache.parent_path());
    const auto started = Clock::now();
    // A few stills, dark and light, one to each window's run of moments, as large as the test
    // session's screen and with 4:2:0 chroma as the capture helper stores a still: a search's hits
    // show stills of their own, as a real vault's do, so the player decodes and fades between them
    // what a user's would.
    static constexpr test_support::Rgb kStillColours[] = {{40, 90, 200}, {30, 30, 34},  {200, 60, 50},
                                                          {20, 110, 70}, {90, 60, 140}, {250, 210, 90}};
    std::vector<std::vector<std::uint8_t>> stills;
    for (const auto colour : kStillColours) {
        stills.push_back(test_support::make_jpeg(
            1280, 800, [colour](int, int) { return colour; }, 90, TJSAMP_420));
    }
    for (const int offset : {0, 300}) stills.push_back(test_support::text_page_jpeg(1280, 800, offset));
    test_support::TimelineSeed seed =
        test_support::timeline_seed_in(*test_support::open_test_vault(partial), first_at_ms, moments, stills);
    seed.indexed = true;
    seed.regions = seeds_ocr_regions();
    test_support::seed_timeline(partial, store::derive_database_key(test_support::test_vault_key()).span(), seed);
    fs::rename(partial, cache);
    std::printf("seeded %zu moments in %.1f s\n", moments, seconds_since(started));
    return cache;
}

struct Daemon {
    vantorel::test_support::TempDir root;
    fs::path data = root.path() / "data";  // the vault it serves
    std::unique_ptr<vantorel::test_support::DaemonProcess> process;
    std::string session_id;
    Clock::time_point started;  // when its process was started
};

// The folders of a daemon not yet started, its data `vault` itself.
inline std::unique_ptr<Daemon> daemon_in_place(const fs::path& vault) {
    auto daemon = std::make_unique<Daemon>();
    daemon->data = vault;
    return daemon;
}

// The folders of a daemon not yet started, its data a copy of `vault` (in `root`/data).
inline std::unique_ptr<Daemon> daemon_over_copy(const fs::path& vault) {
    auto daemon = std::make_unique<Daemon>();
    fs::copy(vault, daemon->data, fs::copy_options::recursive);
    // The copy reaches the disk first, so its writing back does not stall the flushes measured next.
    ::sync();
    return daemon;
}

// Starts `daemon` over its data, recording a still a second from a helper that answers at once,
// with `environment` added to its own.
inline void start(Daemon& daemon, const std::map<std::string, std::string>& environment = {}) {
    using namespace vantorel;
    const fs::path& data_dir = daemon.data;
    test_support::DaemonProcess::Options options;
    options.environment = test_support::fake_recording_environment(daemon.root.path() / "helper",
                                                                   test_support::solid_jpeg(64, 48, {200, 40, 40}));
    options.environment.insert(environment.begin(), environment.end());
    options.standard_error = daemon.root.path() / "daemon.log";
    std::ofstream(*options.standard_error).flush();  // opened for writing only, so made first
    daemon.started = Clock::now();
    daemon.process =
        std::make_unique<test_support::DaemonProcess>(daemon.root.path() / "run" / "vantorel.sock", data_dir, options);
    if (!daemon.process->wait_until_listening(std::chrono::seconds(600))) {
        std::ifstream log(*options.standard_error);
        std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(log), {}).c_str());
        throw std::runtime_error("vantoreld did not start");
    }
    std::printf("  (vantoreld listening %.1f s after its start)\n", seconds_since(daemon.started));
}

// A daemon over a copy of `vault`, started as start() does.
inline std::unique_ptr<Daemon> start_daemon(const fs::path& vault,
                                            const std::map<std::string, std::string>& environment = {}) {
    auto daemon = daemon_over_copy(vault);
    start(*daemon, environment);
    return daemon;
}

// The same rows in one statement on the raw file: the projection the daemon selects. Answers
// the time and the row count.
inline std::pair<double, std::size_t> raw_query(const fs::path& vault, vantorel::store::MomentText text) {
    using namespace vantorel;
    store::Database db = test_support::open_raw_test_database(vault);
    const auto started = Clock::now();
    auto stmt = db.prepare(store::moment_projection_sql(store::GopSegmentColumn::ReadyOnly, text) +
                           " ORDER BY m.captured_at_ms, m.id");
    if (!stmt) throw std::runtime_error("raw: " + stmt.error().text());
    std::size_t rows = 0;
    for (;;) {
        auto more = stmt->step();
        if (!more) throw std::runtime_error("raw: " + more.error().text());
        if (!*more) break;
        ++rows;
        (void)stmt->optional_text(5);
    }
    return {seconds_since(started), rows};
}

}  // namespace timeline_vault
