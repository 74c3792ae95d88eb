#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vantorel/codec/ivf.hpp"
#include "vantorel/codec/jpeg.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/daemon/packing/gop_packer.hpp"
#include "vantorel/daemon/packing/gop_packer_thread.hpp"
#include "vantorel/test_support/jpeg_fixture.hpp"
#include "vantorel/test_support/packed_vault_seed.hpp"
#include "vantorel/test_support/proc_readings.hpp"
#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/vault_fixture.hpp"
#include "vantorel/test_support/wall_clock_step.hpp"
#include "vantorel/test_support/y4m.hpp"

namespace vantorel::daemon {
namespace {

using store::PackCandidate;
using test_support::make_jpeg;
using test_support::Rgb;

TEST(GopPackerConfig, ReadsEachVariableAndFallsBackOnUnusableValues) {
    struct Case {
        std::map<std::string, std::string> env;
        std::uint64_t window_ms;
        std::uint16_t keyint;
        bool archive;
        bool require_ac;
    };
    const std::vector<Case> cases{
        {{}, 7'200'000, 30, true, false},
        {{{"VANTOREL_GOP_KEYINT", "6"}, {"VANTOREL_GOP_HOT_WINDOW_SECONDS", "100"}}, 3'600'000, 6, true, false},
        {{{"VANTOREL_GOP_KEYINT", "+12"}, {"VANTOREL_GOP_HOT_WINDOW_SECONDS", "5000"}}, 5'000'000, 12, true, false},
        {{{"VANTOREL_GOP_KEYINT", "25"}, {"VANTOREL_GOP_HOT_WINDOW_SECONDS", "9000"}}, 7'200'000, 30, true, false},
        {{{"VANTOREL_GOP_KEYINT", "abc"}, {"VANTOREL_GOP_HOT_WINDOW_SECONDS", ""}}, 7'200'000, 30, true, false},
        {{{"VANTOREL_GOP_KEYINT", "0"}, {"VANTOREL_GOP_ARCHIVE", "True"}, {"VANTOREL_GOP_REQUIRE_AC", "yes"}},
         7'200'000,
         30,
         false,
         true},
        {{{"VANTOREL_GOP_ARCHIVE", "TRUE"}, {"VANTOREL_GOP_REQUIRE_AC", "Yes"}}, 7'200'000, 30, true, false},
        {{{"VANTOREL_GOP_ARCHIVE", ""}, {"VANTOREL_GOP_HOT_WINDOW_SECONDS", "99999999999999999999999"}},
         7'200'000,
         30,
         false,
         false},
    };
    for (const Case& c : cases) {
        const auto config = GopPackerConfig::from([&](std::string_view name) -> std::optional<std::string> {
            const auto found = c.env.find(std::string(name));
            return found == c.env.end() ? std::nullopt : std::optional<std::string>(found->second);
        });
        EXPECT_EQ(config.hot_window_ms, c.window_ms);
        EXPECT_EQ(config.keyint, c.keyint);
        EXPECT_EQ(config.archive, c.archive);
        EXPECT_EQ(config.require_ac, c.require_ac);
        EXPECT_EQ(config.hot_min_stills, 360u);
        EXPECT_EQ(config.ocr_grace_ms, 600'000);
    }
}

std::vector<std::size_t> run_sizes(const std::vector<PackCandidate>& candidates, std::uint16_t keyint) {
    std::vector<std::size_t> sizes;
    for (const auto& run : fold_pack_runs(candidates, keyint)) sizes.push_back(run.size());
    return sizes;
}

TEST(FoldPackRuns, SplitsAtTheKeyintAtGapsOverThirtySecondsAndAtSizeChanges) {
    std::vector<PackCandidate> even;
    for (int i = 0; i < 65; ++i) even.push_back({.captured_at_ms = i * 10'000, .width = 64, .height = 48});
    EXPECT_EQ(run_sizes(even, 30), (std::vector<std::size_t>{30, 30, 5}));
    EXPECT_EQ(run_sizes(even, 0).size(), 65u);

    const auto pair = [](std::int64_t gap, std::uint32_t second_width) {
        return std::vector<PackCandidate>{{.captured_at_ms = 0, .width = 64, .height = 48},
                                          {.captured_at_ms = gap, .width = second_width, .height = 48}};
    };
    EXPECT_EQ(run_sizes(pair(30'000, 64), 30), (std::vector<std::size_t>{2}));
    EXPECT_EQ(run_sizes(pair(30'001, 64), 30), (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(run_sizes(pair(10'000, 66), 30), (std::vector<std::size_t>{1, 1}));
    EXPECT_TRUE(fold_pack_runs({}, 30).empty());
}

TEST(MachineIsQuiet, WaitsForCaptureAndForTheNextTick) {
    PackerQuietInputs inputs{std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<bool>>(false),
                             std::make_shared<std::atomic<std::int64_t>>(0), 10'000};
    EXPECT_TRUE(machine_is_quiet(inputs, 100'000));
    inputs.capture_in_flight->store(true);
    EXPECT_FALSE(machine_is_quiet(inputs, 100'000));
    inputs.capture_in_flight->store(false);
    inputs.recording_active->store(true);
    EXPECT_FALSE(machine_is_quiet(inputs, 100'000));  // no tick yet
    inputs.last_tick_ms->store(100'000);
    EXPECT_TRUE(machine_is_quiet(inputs, 107'999));
    EXPECT_FALSE(machine_is_quiet(inputs, 108'001));  // tick due within 2 s
    EXPECT_FALSE(machine_is_quiet(inputs, 200'000));  // overdue: the ticker is behind
}

// The wall clock set back an hour or on a day after a tick: the next tick is as near as it was.
TEST(MachineIsQuiet, ATickIsTimedOnTheSteadyClock) {
    const struct {
        std::int64_t interval_ms;
        std::chrono::milliseconds step;
        bool quiet;
    } cases[] = {
        {1'000, std::chrono::hours(-1), false},  // the next tick is always due within 2 s
        {10'000, std::chrono::hours(24), true},  // it is ten seconds away
    };
    for (const auto& c : cases) {
        PackerQuietInputs inputs{std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<bool>>(true),
                                 std::make_shared<std::atomic<std::int64_t>>(common::steady_now_ms()), c.interval_ms};
        const test_support::ScopedWallClockStep stepped(c.step);
        EXPECT_EQ(machine_is_quiet_now(inputs), c.quiet) << c.interval_ms;
    }
}

constexpr std::int64_t kNow = 100'000'000;
constexpr int kWidth = 64;
constexpr int kHeight = 48;

class GopPackerPass : public test_support::SessionVaultTest {
protected:
    std::string add_still(int shade, std::int64_t at_ms) {
        const auto jpeg = make_jpeg(kWidth, kHeight, [shade](int x, int y) {
            return Rgb{std::uint8_t(shade * 20 + x), std::uint8_t(y * 4), std::uint8_t((x + y + shade * 7) % 256)};
        });
        auto moment = vault_->moments().insert(session_, at_ms, "image/jpeg", jpeg);
        if (!moment) throw std::runtime_error(moment.error().text());
        return moment->id;
    }

    GopPacker packer_{GopPackerConfig{.hot_window_ms = 3'600'000, .hot_min_stills = 0, .keyint = 6}};
};

std::size_t frames_in(const protocol::ArtifactPayload& payload) {
    auto parsed = codec::parse_ivf(payload.bytes.span());
    return parsed ? parsed->frames.size() : 0;
}

TEST_F(GopPackerPass, PacksTheOldestRunThenTheRestAndServesItsFrames) {
    std::vector<std::string> ids;
    for (int i = 0; i < 7; ++i) ids.push_back(add_still(i, 1'000 + i * 10'000));

    auto first = packer_.pack_one_inner(*vault_, kNow);
    ASSERT_TRUE(first) << first.error().one_line();
    ASSERT_TRUE(*first);
    const std::string segment = **first;
    EXPECT_EQ(text("SELECT state || ' ' || segment_id FROM gop_pack_jobs"), "done " + segment);
    EXPECT_EQ(text("SELECT payload_json FROM gop_pack_jobs"),
              R"({"encoder":"rav1e","keyint":6,"moment_ids":[")" + ids[0] + R"(",")" + ids[1] + R"(",")" + ids[2] +
                  R"(",")" + ids[3] + R"(",")" + ids[4] + R"(",")" + ids[5] + R"("]})");
    EXPECT_EQ(text("SELECT group_concat(gop_index, ',') FROM (SELECT gop_index FROM moments WHERE gop_segment_id = '" +
                   segment + "' ORDER BY captured_at_ms)"),
              "0,1,2,3,4,5");
    EXPECT_EQ(count("SELECT COUNT(*) FROM moments WHERE gop_segment_id IS NOT NULL AND image_artifact_id IS NULL "
                    "AND thumbnail_artifact_id IS NOT NULL"),
              6);
    EXPECT_EQ(text("SELECT status || ' ' || keyint || ' ' || frame_count FROM gop_segments"), "ready 6 6");

    // The seventh still waits for more while its session records; it goes once the session ends.
    auto waiting = packer_.pack_one_inner(*vault_, kNow);
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(*waiting);
    ASSERT_TRUE(vault_->moments().end_session(session_, kNow));
    auto tail = packer_.pack_one_inner(*vault_, kNow);
    ASSERT_TRUE(tail && *tail);
    EXPECT_EQ(count("SELECT keyint FROM gop_segments WHERE id = '" + **tail + "'"), 1);
    auto nothing = packer_.pack_one_inner(*vault_, kNow);
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);

    const std::string artifact = text("SELECT artifact_id FROM gop_segments WHERE id = '" + segment + "'");
    for (std::uint16_t index : {0, 3, 5}) {
        auto poster = read_gop_frame(*vault_, segment, index, protocol::GopReadMode::Poster);
        ASSERT_TRUE(poster) << poster.error().text();
        EXPECT_EQ(frames_in(*poster), 1u);
        auto exact = read_gop_frame(*vault_, segment, index, protocol::GopReadMode::Exact);
        ASSERT_TRUE(exact) << exact.error().text();
        EXPECT_EQ(frames_in(*exact), index + 1u);
        EXPECT_EQ(exact->id, artifact);
        EXPECT_EQ(exact->content_type, "video/x-ivf; codec=av01");
    }
    EXPECT_EQ(read_gop_frame(*vault_, segment, 6, protocol::GopReadMode::Exact).error().text(),
              "gop segment not found: " + segment + "#6");
    exec("UPDATE gop_segments SET status = 'writing' WHERE id = '" + segment + "'");
    EXPECT_EQ(read_gop_frame(*vault_, segment, 1, protocol::GopReadMode::Poster).error().text(),
              "gop segment not found: " + segment);
}

TEST_F(GopPackerPass, ARunThatKeepsFailingIsSetAsideOnceAndTheRestStillPacks) {
    const std::string bad = add_still(0, 1'000);
    exec("UPDATE moments SET width = 100 WHERE id = '" + bad + "'");
    for (int i = 1; i < 4; ++i) (void)add_still(i, 1'000 + i * 10'000);
    ASSERT_TRUE(vault_->moments().end_session(session_, kNow));

    ::testing::internal::CaptureStderr();
    for (unsigned attempt = 0; attempt < kMaxRunAttempts; ++attempt) {
        auto failed = packer_.pack_one_inner(*vault_, kNow);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message, "decoded 64x48 but stored size was 100x48");
    }
    auto packed = packer_.pack_one_inner(*vault_, kNow);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(packed && *packed) << (packed ? "nothing packed" : packed.error().one_line());
    EXPECT_EQ(count("SELECT COUNT(*) FROM gop_pack_jobs WHERE state = 'failed' AND error = "
                    "'decoded 64x48 but stored size was 100x48'"),
              3);
    EXPECT_EQ(text("SELECT COALESCE(gop_segment_id, 'unpacked') || ' ' || (image_artifact_id IS NOT NULL) FROM "
                   "moments WHERE id = '" +
                   bad + "'"),
              "unpacked 1");
    const std::string skipped = "gop packer: skipping 1 still(s) from moment " + bad +
                                " after 3 failed attempts; they stay JPEG: decoded 64x48 but stored size was 100x48\n";
    EXPECT_NE(log.find(skipped), std::string::npos) << log;
    EXPECT_EQ(log.find("skipping", log.find(skipped) + skipped.size()), std::string::npos) << log;
    auto nothing = packer_.pack_one_inner(*vault_, kNow);
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
}

// A still whose file is gone (removed by hand, lost with a disk) is noted in the vault once: the
// rest of its run packs on the next pass, and neither this packer nor the next start's reads for it
// again.
TEST_F(GopPackerPass, AStillWhoseFileIsGoneIsNotedOnceAndTheRestPacks) {
    std::vector<std::string> ids;
    for (int i = 0; i < 7; ++i) ids.push_back(add_still(i, 1'000 + i * 10'000));
    ASSERT_TRUE(vault_->moments().end_session(session_, kNow));
    const std::string artifact = text("SELECT image_artifact_id FROM moments WHERE id = '" + ids[2] + "'");
    for (const auto& entry : std::filesystem::directory_iterator(artifacts_dir())) {
        if (entry.path().filename().string().starts_with(artifact)) std::filesystem::remove(entry.path());
    }

    ::testing::internal::CaptureStderr();
    auto noted = packer_.pack_one_inner(*vault_, kNow);
    ASSERT_TRUE(noted) << noted.error().one_line();
    EXPECT_FALSE(*noted);
    auto packed = packer_.pack_one_inner(*vault_, kNow);
    ASSERT_TRUE(packed && *packed) << (packed ? "nothing packed" : packed.error().one_line());
    EXPECT_EQ(count("SELECT frame_count FROM gop_segments WHERE id = '" + **packed + "'"), 6)
        << "every other still of the run";
    auto nothing = packer_.pack_one_inner(*vault_, kNow);
    ASSERT_TRUE(nothing && !*nothing);

    open_vault();
    GopPacker restarted{packer_.config()};
    auto after_restart = restarted.pack_one_inner(*vault_, kNow);
    ASSERT_TRUE(after_restart && !*after_restart);
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string line = "gop packer: the still of moment " + ids[2] + " is gone; it is left out of packing\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find("gone", log.find(line) + line.size()), std::string::npos) << "noted once: " << log;
    EXPECT_EQ(count("SELECT COUNT(*) FROM missing_stills WHERE moment_id = '" + ids[2] + "'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM gop_pack_jobs WHERE state = 'failed'"), 0) << "no still was read for it";
    EXPECT_EQ(
        text("SELECT (gop_segment_id IS NULL) || ' ' || (image_artifact_id IS NOT NULL) FROM moments WHERE id = '" +
             ids[2] + "'"),
        "1 1")
        << "the moment itself is kept as it was";

    ASSERT_TRUE(vault_->moments().remove(ids[2]));
    EXPECT_EQ(count("SELECT COUNT(*) FROM missing_stills"), 0) << "the note goes with its moment";
}

// A daemon that has caught up finds nothing to pack every five seconds, or a short cold run that
// waits for the recording to add to it: that pass reads what may be due, not again the vault's
// months of moments packed or never to be packed.
TEST_F(GopPackerPass, APassWithNothingToPackReadsLittleOfALargeVault) {
    const struct {
        const char* name;
        std::uint64_t unpacked_newest;  // the hot window holds the newest 360
    } cases[] = {{"nothing cold", 300}, {"three cold stills waiting", 363}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vault_.reset();
        raw_ = store::Database();
        std::filesystem::remove_all(data_dir());
        open_vault();
        const test_support::PackedVaultSeed seed{
            .first_at_ms = 1'000, .moments = 20'000, .sizeless_oldest = 10'000, .unpacked_newest = c.unpacked_newest};
        test_support::seed_packed_vault(raw(), seed);
        open_vault();  // connections that have read nothing yet
        exec("PRAGMA wal_checkpoint(TRUNCATE)");
        const auto stored = std::filesystem::file_size(db_path());
        const std::int64_t now = test_support::newest_seeded_ms(seed) + 5'000;
        for (int pass = 0; pass < 2; ++pass) {
            const long read_before = test_support::read_proc_io(::getpid(), "rchar").value_or(0);
            auto nothing = packer_.pack_one_inner(*vault_, now);
            const long read = test_support::read_proc_io(::getpid(), "rchar").value_or(0) - read_before;
            ASSERT_TRUE(nothing) << nothing.error().one_line();
            EXPECT_FALSE(*nothing);
            EXPECT_LT(std::uintmax_t(read), stored / 50)
                << "pass " << pass << ": " << read << " of " << stored << " bytes";
        }
    }
}

// A run shorter than keyint is packed only once it can no longer grow: the next moment of its
// session is more than 30 s after its last still or of another size, or the session has ended.
TEST_F(GopPackerPass, AShortRunWaitsWhileItsSessionCanStillAddToIt) {
    struct Case {
        const char* name;
        // Where the session's next (still hot) moment comes after the run's last still, if any.
        std::optional<std::int64_t> next_after_ms;
        bool next_resized;
        bool packs_at_once;
        // Stills in the group once the run is packed: a waiting run takes in its next still.
        std::int64_t frames;
    };
    const Case cases[] = {
        {"next within 30 s", 30'000, false, false, 4},
        {"next 31 s later", 31'000, false, true, 3},
        {"next of another size", 10'000, true, true, 3},
        {"no next, session open", std::nullopt, false, false, 3},
    };
    std::int64_t base = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        base += 10'000'000;
        const std::int64_t now = base + 3'600'000 + 25'000;  // the run's three stills are cold
        session_ = vault_->moments().create_session(base)->id;
        for (int i = 0; i < 3; ++i) (void)add_still(i, base + i * 10'000);
        if (each.next_after_ms) {
            const std::string next = add_still(4, base + 20'000 + *each.next_after_ms);
            if (each.next_resized) exec("UPDATE moments SET width = 32 WHERE id = '" + next + "'");
        }
        auto first = packer_.pack_one_inner(*vault_, now);
        ASSERT_TRUE(first) << first.error().one_line();
        EXPECT_EQ(first->has_value(), each.packs_at_once);
        if (!each.packs_at_once) {
            // Once the session has ended and its stills have cooled, the run goes whole.
            ASSERT_TRUE(vault_->moments().end_session(session_, now));
            first = packer_.pack_one_inner(*vault_, now + 3'600'000);
            ASSERT_TRUE(first && *first);
        }
        EXPECT_EQ(count("SELECT frame_count FROM gop_segments WHERE id = '" + **first + "'"), each.frames);
        // What the case left unpacked goes before the next case begins.
        exec("DELETE FROM moments WHERE gop_segment_id IS NULL");
    }
}

// Stills told apart by their checker size, a segment of six cut by deletions, and what the files
// of the vault hold afterwards, decoded by the dav1d program.
class GopRepack : public test_support::VaultTest {
protected:
    static constexpr int kStillWidth = 128;
    static constexpr int kStillHeight = 96;
    static constexpr std::size_t kStills = 6;

    void SetUp() override {
        open_vault();
        session_ = vault_->moments().create_session(0)->id;
        for (std::size_t i = 0; i < kStills; ++i) {
            const int block = 5 + 4 * int(i);
            stills_.push_back(test_support::make_jpeg(kStillWidth, kStillHeight, [block](int x, int y) {
                const std::uint8_t v = (x / block + y / block) % 2 ? 230 : 25;
                return Rgb{v, v, v};
            }));
            auto moment =
                vault_->moments().insert(session_, 1'000 + std::int64_t(i) * 10'000, "image/jpeg", stills_.back());
            ASSERT_TRUE(moment) << moment.error().text();
            ids_.push_back(moment->id);
        }
        ASSERT_TRUE(vault_->moments().end_session(session_, kNow));
        auto packed = GopPacker(config_).pack_one_inner(*vault_, kNow);
        ASSERT_TRUE(packed && *packed);
        segment_ = **packed;
    }

    // A fresh vault with the same six stills packed as one segment.
    void start_over() {
        vault_.reset();
        raw_ = store::Database();
        std::filesystem::remove_all(data_dir());
        stills_.clear();
        lumas_.clear();
        ids_.clear();
        SetUp();
    }

    // Clears the moments of `indices`: the tail by history clearing, any other one by itself.
    void clear(std::initializer_list<std::size_t> indices) {
        for (const std::size_t i : indices) {
            const std::int64_t at = 1'000 + std::int64_t(i) * 10'000;
            ASSERT_EQ(*vault_->retention().delete_history(at, at), 1u);
        }
    }

    std::span<const std::uint8_t> luma_of(std::size_t still) {
        while (lumas_.size() <= still) {
            auto decoded = codec::jpeg_to_i420(stills_[lumas_.size()]);
            if (!decoded) throw std::runtime_error(decoded.error().text());
            lumas_.emplace_back(decoded->data.span().begin(),
                                decoded->data.span().begin() + kStillWidth * kStillHeight);
        }
        return lumas_[still];
    }

    test_support::Y4m decode(std::span<const std::uint8_t> ivf) {
        const auto in = temp_.path() / "decode.ivf";
        const auto out = temp_.path() / "decode.y4m";
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(ivf.data()), std::streamsize(ivf.size()));
        EXPECT_EQ(test_support::run_program({"dav1d", "-q", "-i", in.string(), "-o", out.string()}).exit_code, 0);
        std::ifstream read(out, std::ios::binary);
        return test_support::parse_y4m({std::istreambuf_iterator<char>(read), std::istreambuf_iterator<char>()});
    }

    // The still a decoded picture shows: the one it is closest to, and only when it is close.
    std::optional<std::size_t> shown(std::span<const std::uint8_t> luma) {
        std::optional<std::size_t> best;
        double best_psnr = 0;
        for (std::size_t i = 0; i < kStills; ++i) {
            const double psnr = test_support::luma_psnr(luma, luma_of(i));
            if (psnr > best_psnr) best_psnr = psnr, best = i;
        }
        return best_psnr > 30.0 ? best : std::nullopt;
    }

    // Every picture of every segment file in the vault, by the still it shows; the files on disk
    // are exactly the artifact rows.
    std::multiset<std::optional<std::size_t>> pictures_in_files() {
        std::multiset<std::optional<std::size_t>> out;
        std::vector<std::string> rows;
        auto stmt = raw().prepare("SELECT id FROM artifacts WHERE content_type LIKE 'video/%' ORDER BY id");
        while (*stmt->step()) rows.push_back(stmt->text(0));
        for (const std::string& id : rows) {
            auto content = vault_->artifacts().read(id);
            EXPECT_TRUE(content) << content.error().text();
            if (!content) continue;
            for (const auto& picture : decode(content->bytes.span()).luma) out.insert(shown(picture));
        }
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(artifacts_dir())) ++files;
        EXPECT_EQ(std::int64_t(files), count("SELECT COUNT(*) FROM artifacts"));
        return out;
    }

    // Each kept moment reads its own still through its frame reference.
    void expect_kept_moments_read_their_stills(std::initializer_list<std::size_t> kept) {
        for (const std::size_t i : kept) {
            SCOPED_TRACE(i);
            const std::string where = " FROM moments WHERE id = '" + ids_[i] + "'";
            const std::string segment = text("SELECT gop_segment_id" + where);
            const auto index = std::uint16_t(count("SELECT gop_index" + where));
            auto frame = read_gop_frame(*vault_, segment, index, protocol::GopReadMode::Exact);
            ASSERT_TRUE(frame) << frame.error().text();
            const auto decoded = decode(frame->bytes.span());
            ASSERT_EQ(decoded.luma.size(), index + 1u);
            EXPECT_EQ(shown(decoded.luma.back()), i);
        }
    }

    GopPackerConfig config_{.hot_window_ms = 3'600'000, .hot_min_stills = 0, .keyint = 6};
    std::string session_;
    std::string segment_;
    std::vector<std::string> ids_;
    std::vector<std::vector<std::uint8_t>> stills_;
    std::vector<std::vector<std::uint8_t>> lumas_;
};

using Shown = std::multiset<std::optional<std::size_t>>;

TEST_F(GopRepack, ASegmentCutByDeletionsKeepsOnlyTheFramesOfItsMomentsLeft) {
    ASSERT_EQ(pictures_in_files(), (Shown{0, 1, 2, 3, 4, 5}));
    GopPacker packer(config_);
    auto untouched = packer.repack_one_inner(*vault_);
    ASSERT_TRUE(untouched);
    EXPECT_FALSE(*untouched);

    clear({1, 4, 5});
    // Before it is encoded again, the cut segment still serves its kept frames.
    expect_kept_moments_read_their_stills({0, 2, 3});
    auto repacked = packer.repack_one_inner(*vault_);
    ASSERT_TRUE(repacked) << repacked.error().one_line();
    ASSERT_TRUE(*repacked);
    EXPECT_EQ(pictures_in_files(), (Shown{0, 2, 3}));
    expect_kept_moments_read_their_stills({0, 2, 3});
    EXPECT_EQ(text("SELECT status || ' ' || frame_count || ' ' || keyint || ' ' || started_at_ms || ' ' || "
                   "ended_at_ms FROM gop_segments"),
              "ready 3 3 1000 31000");
    EXPECT_EQ(text("SELECT group_concat(frame_index || ':' || is_keyframe, ',') FROM (SELECT * FROM gop_frames "
                   "ORDER BY frame_index)"),
              "0:1,1:0,2:0");
    EXPECT_EQ(text("SELECT segment_id FROM gop_pack_jobs"), **repacked);

    // A reader that still holds a kept frame's old place is served from the new segment; the old
    // place of a cleared frame stays gone.
    auto moved = read_gop_frame(*vault_, segment_, 3, protocol::GopReadMode::Exact);
    ASSERT_TRUE(moved) << moved.error().text();
    EXPECT_EQ(shown(decode(moved->bytes.span()).luma.back()), 3u);
    EXPECT_EQ(read_gop_frame(*vault_, segment_, 4, protocol::GopReadMode::Exact).error().text(),
              "gop segment not found: " + segment_ + "#4");

    // A second cut of the new segment is found as well; nothing is left to do after it.
    clear({0});
    auto again = packer.repack_one_inner(*vault_);
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(pictures_in_files(), (Shown{2, 3}));
    expect_kept_moments_read_their_stills({2, 3});
    auto idle = packer.repack_one_inner(*vault_);
    ASSERT_TRUE(idle);
    EXPECT_FALSE(*idle);
}

// Retention that takes one moment of a segment holding a favourite (its only candidate, by its
// accessibility snapshot) cuts it; the packer, which had already looked, finds the cut.
TEST_F(GopRepack, ACutByRetentionIsFoundByAPackerThatAlreadyLooked) {
    GopPacker packer(config_);
    auto nothing = packer.repack_one_inner(*vault_);
    ASSERT_TRUE(nothing && !*nothing);
    exec("UPDATE moments SET is_favorite = 1 WHERE id = '" + ids_[0] + "'");
    auto snapshot = vault_->artifacts().put("application/json", bytes(4'000));
    ASSERT_TRUE(snapshot) << snapshot.error().text();
    exec("UPDATE moments SET accessibility_artifact_id = '" + *snapshot + "' WHERE id = '" + ids_[3] + "'");
    const auto stored = std::uint64_t(count("SELECT stored_bytes FROM artifact_totals"));
    ASSERT_TRUE(vault_->retention().set_storage_limit_bytes(stored - 1));
    ASSERT_EQ(count("SELECT COUNT(*) FROM moments"), 5);

    auto repacked = packer.repack_one_inner(*vault_);
    ASSERT_TRUE(repacked) << repacked.error().one_line();
    ASSERT_TRUE(*repacked);
    EXPECT_EQ(pictures_in_files(), (Shown{0, 1, 2, 4, 5}));
    expect_kept_moments_read_their_stills({0, 1, 2, 4, 5});
}

// Whatever takes the last moments of a segment, whole or cut and encoded again, takes its file with
// them at once: no packer pass is needed for that.
TEST_F(GopRepack, TakingASegmentsLastMomentTakesItsFileAtOnce) {
    const auto remove_each = [this](std::initializer_list<std::size_t> indices) {
        for (const std::size_t i : indices) ASSERT_TRUE(vault_->moments().remove(ids_[i])) << i;
    };
    const struct {
        const char* name;
        std::function<void()> take_all;
    } cases[] = {
        {"single deletions",
         [&] {
             remove_each({0, 1, 2, 3, 4, 5});
         }},
        {"a clearing of each moment",
         [&] {
             clear({5, 0, 3, 1, 4, 2});
         }},
        {"one clearing of them all", [&] { ASSERT_EQ(*vault_->retention().delete_history(0, kNow), kStills); }},
        {"retention", [&] { ASSERT_TRUE(vault_->retention().set_storage_limit_bytes(0)); }},
        {"single deletions from a segment encoded again",
         [&] {
             clear({1, 4});
             auto repacked = GopPacker(config_).repack_one_inner(*vault_);
             ASSERT_TRUE(repacked && *repacked);
             ASSERT_EQ(pictures_in_files(), (Shown{0, 2, 3, 5}));
             remove_each({3, 0, 5, 2});
         }},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) {
            start_over();
            if (HasFatalFailure()) return;
        }
        first = false;
        c.take_all();
        if (HasFatalFailure()) return;
        EXPECT_EQ(count("SELECT COUNT(*) FROM moments"), 0);
        EXPECT_EQ(pictures_in_files(), Shown{});
        EXPECT_EQ(count("SELECT COUNT(*) FROM gop_segments"), 0);
    }
}

// A segment whose moments are all gone, as an older build left it after a single deletion, goes
// when the vault is opened; a file left behind by a deletion stopped before it removed it cannot
// be read and goes with the artifact maintenance.
TEST_F(GopRepack, ASegmentLeftWithoutMomentsGoesWhenTheVaultIsOpened) {
    exec("DELETE FROM gop_frames");
    exec("DELETE FROM moments");
    open_vault();
    EXPECT_EQ(pictures_in_files(), Shown{});
    EXPECT_EQ(count("SELECT COUNT(*) FROM gop_segments"), 0);

    start_over();
    ASSERT_FALSE(HasFatalFailure());
    const std::string artifact = text("SELECT artifact_id FROM gop_segments");
    const auto file = artifacts_dir() / (artifact + ".vnv1");
    const auto kept = temp_.path() / "segment.vnv1";
    std::filesystem::copy_file(file, kept);
    for (const std::string& id : ids_) ASSERT_TRUE(vault_->moments().remove(id));
    std::filesystem::copy_file(kept, file);
    EXPECT_FALSE(vault_->artifacts().read(artifact));
    open_vault();
    ASSERT_TRUE(vault_->run_artifact_maintenance());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(pictures_in_files(), Shown{});
}

// Work stopped at each step, as by a crash, loses nothing: each kept moment reads its still at that
// point and once the vault is opened again, and the next pass (or the open itself) leaves no
// cleared picture.
TEST_F(GopRepack, StoppingTheWorkAtAnyStepLeavesEveryMomentReadable) {
    struct Stopped {};
    bool first = true;
    for (const PackStep stop : {PackStep::Encoded, PackStep::Staged, PackStep::Committed, PackStep::Ready}) {
        SCOPED_TRACE(int(stop));
        if (!first) {
            start_over();
            if (HasFatalFailure()) return;
        }
        first = false;
        clear({2, 3});
        GopPackerHooks hooks;
        hooks.on_step = [stop](PackStep reached) {
            if (reached == stop) throw Stopped{};
        };
        GopPacker stopping(config_, hooks);
        EXPECT_THROW((void)stopping.repack_one_inner(*vault_), Stopped);
        // Asked for while the work stands at that step, each still is served, old or new.
        expect_kept_moments_read_their_stills({0, 1, 4, 5});
        open_vault();
        ASSERT_TRUE(vault_->run_artifact_maintenance());
        expect_kept_moments_read_their_stills({0, 1, 4, 5});
        auto finished = GopPacker(config_).repack_one_inner(*vault_);
        ASSERT_TRUE(finished) << finished.error().one_line();
        // Stopped once it was published, only the old file was left, and the open removed it.
        EXPECT_EQ(finished->has_value(), stop != PackStep::Ready);
        EXPECT_EQ(pictures_in_files(), (Shown{0, 1, 4, 5}));
        expect_kept_moments_read_their_stills({0, 1, 4, 5});
    }
}

// A reader that found a kept frame at its old place just before the new segment took over, and
// asks for it just after, is served from the new segment.
TEST_F(GopRepack, AFrameReadByItsOldPlaceAsTheSegmentIsReplacedIsServed) {
    clear({1, 4, 5});
    std::optional<std::string> read_error;
    std::optional<std::size_t> read_shows;
    GopPackerHooks hooks;
    hooks.on_step = [&](PackStep reached) {
        if (reached != PackStep::Ready) return;
        auto frame = read_gop_frame(*vault_, segment_, 3, protocol::GopReadMode::Exact);
        if (!frame) {
            read_error = frame.error().text();
            return;
        }
        read_shows = shown(decode(frame->bytes.span()).luma.back());
    };
    auto repacked = GopPacker(config_, hooks).repack_one_inner(*vault_);
    ASSERT_TRUE(repacked && *repacked);
    EXPECT_EQ(read_error, std::nullopt);
    EXPECT_EQ(read_shows, 3u);
}

}  // namespace
}  // namespace vantorel::daemon
