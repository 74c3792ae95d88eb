// The packer inside the real vantoreld: cold stills stored through the vault become segments
// whose frames decode (with the dav1d program) to the moments' pictures, a daemon killed at each
// step of a pass leaves a vault that repairs itself at the next start, the benchmarks' seeded
// timeline packs as a recorded vault does, and a segment cut by a clearing keeps no cleared
// picture in any file, whenever the daemon is killed on the way and whether packing is on or off.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vantorel/codec/jpeg.hpp"
#include "vantorel/daemon/testing/process_fixture.hpp"
#include "vantorel/keychain/libsecret_store.hpp"
#include "vantorel/store/core/keyed_database.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/store/core/vault_keys.hpp"
#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/files.hpp"
#include "vantorel/test_support/jpeg_fixture.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/timeline_seed.hpp"
#include "vantorel/test_support/vault_fixture.hpp"
#include "vantorel/test_support/y4m.hpp"

namespace vantorel::daemon {
namespace {

namespace fs = std::filesystem;
using test_support::read_file_bytes;
using test_support::write_file;
using Bytes = std::vector<std::uint8_t>;
using test_support::DaemonProcess;
using test_support::run_program;

constexpr std::int64_t kThreeHoursMs = 3 * 3'600'000;

class GopPackerProcessTest : public testing::DaemonProcessTest {
protected:
    // Stores the stills 10 s apart, three hours ago, in a vault under the keyring's key.
    std::vector<std::string> store_stills(const std::vector<Bytes>& stills) {
        keychain::LibsecretStore keyring;
        store::LinuxKeychainProvider keys(keyring, common::Environment::of_this_process());
        auto vault = store::Vault::open({.data_dir = data_dir()}, keys);
        if (!vault) throw std::runtime_error(vault.error().text());
        const std::int64_t start =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count() -
            kThreeHoursMs;
        auto session = (*vault)->moments().create_session(start);
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < stills.size(); ++i) {
            auto moment =
                (*vault)->moments().insert(session->id, start + std::int64_t(i) * 10'000, "image/jpeg", stills[i]);
            if (!moment) throw std::runtime_error(moment.error().text());
            ids.push_back(moment->id);
        }
        session_id_ = session->id;
        return ids;
    }

    std::unique_ptr<DaemonProcess> start(std::map<std::string, std::string> extra = {}) {
        DaemonProcess::Options options;
        options.environment = {{"VANTOREL_GOP_HOT_MIN_STILLS", "0"}, {"VANTOREL_GOP_TEST_DELAY_MS", "20"}};
        for (auto& [name, value] : extra) options.environment[name] = value;
        return std::make_unique<DaemonProcess>(socket_path(), data_dir(), options);
    }

    // Waits, on the daemon's own counters, until `segments` are ready. Packing under the sanitizers
    // on a busy machine takes minutes; the limit only ends a hang.
    static bool wait_for_ready_segments(DaemonProcess& daemon, std::uint64_t segments) {
        return test_support::eventually(
            [&] { return daemon.connect().call(R"({"type":"pack_status"})")["data"]["ready_segments"] == segments; },
            std::chrono::seconds(400));
    }

    // A daemon, grouping six stills, that kills itself at `step` of its first pass.
    void run_until_killed_at(const char* step) {
        auto killed = start({{"VANTOREL_GOP_KEYINT", "6"}, {"VANTOREL_GOP_TEST_KILL_AT", step}});
        ASSERT_TRUE(killed->wait_until_listening()) << killed->error_output();
        const auto exit = killed->wait_for_exit(std::chrono::seconds(120));
        ASSERT_EQ(exit.signal, SIGKILL) << killed->error_output();
    }

    static void shut_down(DaemonProcess& daemon) {
        (void)daemon.connect().call(R"({"type":"shutdown"})");
        const auto exit = daemon.wait_for_exit();
        EXPECT_TRUE(exit.exited && exit.code == 0) << daemon.error_output();
    }

    // A connection of our own to the database the daemon wrote.
    store::Database raw() { return test_support::open_keyring_vault_database(data_dir()); }

    static std::vector<std::string> column(store::Database& db, const std::string& sql) {
        auto stmt = db.prepare(sql);
        if (!stmt) throw std::runtime_error(stmt.error().text());
        std::vector<std::string> out;
        while (*stmt->step()) out.push_back(stmt->is_null(0) ? "NULL" : stmt->text(0));
        return out;
    }

    std::vector<std::string> artifact_files() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(data_dir() / "artifacts")) {
            out.push_back(entry.path().stem().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string session_id_;
};

// A segment slice decoded by dav1d.
test_support::Y4m decode(const fs::path& dir, const std::string& ivf) {
    const fs::path in = dir / "slice.ivf";
    const fs::path out = dir / "slice.y4m";
    write_file(in, std::span(reinterpret_cast<const std::uint8_t*>(ivf.data()), ivf.size()));
    EXPECT_EQ(run_program({"dav1d", "-q", "-i", in.string(), "-o", out.string()}).exit_code, 0);
    return test_support::parse_y4m(read_file_bytes(out));
}

std::string read_binary(DaemonProcess& daemon, const std::string& request, nlohmann::json& header) {
    auto client = daemon.connect();
    client.send(request + "\n");
    const auto line = client.read_json();
    if (!line || !(*line)["ok"].get<bool>()) {
        ADD_FAILURE() << request << " -> " << (line ? line->dump() : "nothing");
        return {};
    }
    header = (*line)["data"];
    return client.read_bytes(header["byte_length"].get<std::size_t>());
}

TEST_F(GopPackerProcessTest, PackedMomentsReadBackAsTheirPicturesAndRetentionStillDeletesThem) {
    constexpr int kWidth = 640;
    constexpr int kHeight = 360;
    std::vector<Bytes> stills;
    for (int i = 0; i < 60; ++i) stills.push_back(test_support::text_page_jpeg(kWidth, kHeight, (i / 3) * 24));
    const std::vector<std::string> ids = store_stills(stills);
    auto daemon = start();
    ASSERT_TRUE(daemon->wait_until_listening()) << daemon->error_output();
    ASSERT_TRUE(wait_for_ready_segments(*daemon, 2)) << daemon->error_output();

    // A segment is ready before its job is counted done: wait for the count too.
    nlohmann::json status;
    EXPECT_TRUE(test_support::eventually(
        [&] {
            status = daemon->connect().call(R"({"type":"pack_status"})")["data"];
            return status["done_jobs"] == 2;
        },
        std::chrono::seconds(60)))
        << status;
    EXPECT_EQ(status["encoder"], "rav1e");
    EXPECT_EQ(status["archive_enabled"], true);
    EXPECT_EQ(status["keep_stills"], false);
    const auto moments = daemon->connect().call(R"({"type":"moments_list","session_id":")" + session_id_ + "\"}");
    ASSERT_EQ(moments["data"].size(), 60u) << moments;

    const test_support::TempDir scratch;
    for (const std::size_t i : {std::size_t(0), std::size_t(7), std::size_t(29), std::size_t(30), std::size_t(59)}) {
        SCOPED_TRACE(i);
        const auto& gop = moments["data"][i]["gop"];
        ASSERT_TRUE(gop.is_object()) << moments["data"][i];
        EXPECT_EQ(gop["index"], i % 30);
        nlohmann::json header;
        const std::string request = R"({"type":"read_gop_frame","segment_id":")" +
                                    gop["segment_id"].get<std::string>() + R"(","index":)" + std::to_string(i % 30) +
                                    R"(,"mode":"exact"})";
        const auto decoded = decode(scratch.path(), read_binary(*daemon, request, header));
        EXPECT_EQ(header["content_type"], "video/x-ivf; codec=av01");
        ASSERT_EQ(decoded.luma.size(), i % 30 + 1);
        ASSERT_EQ(decoded.width, std::uint32_t(kWidth));
        auto original = codec::jpeg_to_i420(stills[i]);
        ASSERT_TRUE(original);
        const auto luma = original->data.span().first(std::size_t(kWidth) * kHeight);
        // Quantizer 100 keeps text pages near 40 dB; the neighbouring scroll stop is far below 20.
        const double matched = test_support::luma_psnr(decoded.luma.back(), luma);
        EXPECT_GT(matched, 30.0);
        const std::size_t other = i < 3 ? i + 3 : i - 3;
        auto neighbour = codec::jpeg_to_i420(stills[other]);
        EXPECT_LT(test_support::luma_psnr(decoded.luma.back(), neighbour->data.span().first(luma.size())),
                  matched - 5.0);

        const std::string poster = R"({"type":"read_gop_frame","segment_id":")" + gop["segment_id"].get<std::string>() +
                                   R"(","index":)" + std::to_string(i % 30) + R"(,"mode":"poster"})";
        EXPECT_EQ(decode(scratch.path(), read_binary(*daemon, poster, header)).luma.size(), 1u);

        const std::string thumbnail =
            read_binary(*daemon, R"({"type":"read_thumbnail","moment_id":")" + ids[i] + "\"}", header);
        EXPECT_EQ(header["content_type"], "image/jpeg");
        std::unique_ptr<void, decltype(&tjDestroy)> decoder(tjInitDecompress(), &tjDestroy);
        int width = 0, height = 0, subsampling = 0, colourspace = 0;
        ASSERT_EQ(tjDecompressHeader3(decoder.get(), reinterpret_cast<const unsigned char*>(thumbnail.data()),
                                      thumbnail.size(), &width, &height, &subsampling, &colourspace),
                  0);
        EXPECT_EQ(std::pair(width, height), std::pair(360, 203));
    }
    const std::string segment = moments["data"][0]["gop"]["segment_id"];
    const auto shown = daemon->connect().call(R"({"type":"gop_show","segment_id":")" + segment + "\"}")["data"];
    EXPECT_EQ(shown["status"], "ready") << shown;
    EXPECT_EQ(shown["frames"].size(), 30u);
    EXPECT_EQ(shown["frames"][0]["is_keyframe"], true);
    nlohmann::json header;
    const std::string whole =
        read_binary(*daemon, R"({"type":"read_gop_segment","segment_id":")" + segment + "\"}", header);
    shut_down(*daemon);
    const std::string log = daemon->error_output();
    std::size_t committed = 0;
    for (auto at = log.find("gop packer: committed "); at != std::string::npos;
         at = log.find("gop packer: committed ", at + 1)) {
        ++committed;
    }
    EXPECT_EQ(committed, 2u) << log;

    {
        auto db = raw();
        write_file(scratch.path() / "segment.ivf",
                   std::span(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size()));
        const auto b3sum = run_program({"b3sum", "--no-names", (scratch.path() / "segment.ivf").string()});
        EXPECT_EQ(b3sum.output.substr(0, 64),
                  column(db, "SELECT content_hash FROM gop_segments WHERE id = '" + segment + "'").at(0));
        EXPECT_EQ(column(db, "SELECT CAST(COUNT(*) AS TEXT) FROM moments WHERE image_artifact_id IS NOT NULL").at(0),
                  "0");
    }
    // A storage limit below what is kept sends every moment, packed or not, with its segment.
    keychain::LibsecretStore keyring;
    store::LinuxKeychainProvider keys(keyring, common::Environment::of_this_process());
    auto limited = store::Vault::open({.data_dir = data_dir(), .storage_limit_bytes = 1}, keys);
    ASSERT_TRUE(limited) << limited.error().text();
    ASSERT_TRUE((*limited)->finish_opening());
    ASSERT_TRUE((*limited)->run_artifact_maintenance());
    limited->reset();
    auto db = raw();
    EXPECT_EQ(column(db,
                     "SELECT CAST((SELECT COUNT(*) FROM moments) + (SELECT COUNT(*) FROM gop_segments) + "
                     "(SELECT COUNT(*) FROM gop_frames) + (SELECT COUNT(*) FROM artifacts) AS TEXT)")
                  .at(0),
              "0");
    EXPECT_TRUE(artifact_files().empty());
}

TEST_F(GopPackerProcessTest, ADaemonKilledAtAnyStepOfAPassRepairsItselfAndLosesNoStill) {
    struct Case {
        const char* step;
        // A pass cut off before its segment was published is done again; a published one stays,
        // and its job counts as done.
        const char* jobs;
    };
    const Case cases[] = {{"encoded", "interrupted:the daemon stopped during the pass,done:,done:"},
                          {"staged", "interrupted:the daemon stopped during the pass,done:,done:"},
                          {"committed", "interrupted:the daemon stopped during the pass,done:,done:"},
                          {"ready", "done:,done:"}};
    for (const auto& [step, jobs] : cases) {
        SCOPED_TRACE(step);
        fs::remove_all(data_dir());
        std::vector<Bytes> stills;
        for (int i = 0; i < 12; ++i) stills.push_back(test_support::text_page_jpeg(320, 180, i * 12));
        const auto ids = store_stills(stills);
        run_until_killed_at(step);
        if (HasFatalFailure()) return;
        auto daemon = start({{"VANTOREL_GOP_KEYINT", "6"}});
        ASSERT_TRUE(daemon->wait_until_listening()) << daemon->error_output();
        ASSERT_TRUE(wait_for_ready_segments(*daemon, 2)) << daemon->error_output();
        shut_down(*daemon);

        {
            keychain::LibsecretStore keyring;
            store::LinuxKeychainProvider keys(keyring, common::Environment::of_this_process());
            auto vault = store::Vault::open({.data_dir = data_dir()}, keys);
            ASSERT_TRUE(vault) << vault.error().text();
            ASSERT_TRUE((*vault)->run_artifact_maintenance());
        }
        auto db = raw();
        EXPECT_EQ(column(db,
                         "SELECT CAST(COUNT(*) AS TEXT) FROM moments m JOIN gop_segments g ON g.id = m.gop_segment_id "
                         "WHERE g.status = 'ready' AND m.image_artifact_id IS NULL AND m.thumbnail_artifact_id "
                         "IS NOT NULL")
                      .at(0),
                  "12");
        EXPECT_EQ(column(db,
                         "SELECT group_concat(state || ':' || COALESCE(error, ''), ',') FROM "
                         "(SELECT state, error FROM gop_pack_jobs ORDER BY created_at_ms, id)")
                      .at(0),
                  jobs);
        auto rows = column(db, "SELECT id FROM artifacts ORDER BY id");
        EXPECT_EQ(rows, artifact_files());
        EXPECT_EQ(rows.size(), 2u + 12u);  // two segments and a thumbnail per moment
    }
}

// A benchmark's seeded timeline packs as a recorded vault does: the moments the packer takes own
// their stills, which go once their segment is ready, and the seeded moments keep showing theirs.
TEST_F(GopPackerProcessTest, ASeededTimelinePacksItsStillsAsARecordedVaultDoes) {
    const std::vector<Bytes> stills = {test_support::solid_jpeg(64, 48, {40, 90, 200}),
                                       test_support::solid_jpeg(64, 48, {250, 210, 90})};
    const std::int64_t first_at_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() -
        kThreeHoursMs;
    {
        test_support::TimelineSeed seed =
            test_support::timeline_seed_in(*test_support::open_keyring_vault(data_dir()), first_at_ms, 90, stills);
        seed.text_bytes = 40;
        test_support::seed_timeline(data_dir(), test_support::keyring_vault_database_key().span(), seed);
    }
    auto daemon = start();
    ASSERT_TRUE(daemon->wait_until_listening()) << daemon->error_output();
    ASSERT_TRUE(wait_for_ready_segments(*daemon, 1)) << daemon->error_output();
    EXPECT_TRUE(test_support::eventually(
        [&] {
            auto db = raw();
            return column(db,
                          "SELECT CAST(COUNT(*) AS TEXT) FROM moments WHERE gop_segment_id IS NOT NULL AND "
                          "image_artifact_id IS NULL AND thumbnail_artifact_id IS NOT NULL")
                       .at(0) == std::to_string(stills.size());
        },
        std::chrono::seconds(60)))
        << daemon->error_output();
    shut_down(*daemon);
    EXPECT_EQ(daemon->error_output().find("drop stills failed"), std::string::npos) << daemon->error_output();
    auto db = raw();
    EXPECT_EQ(column(db,
                     "SELECT CAST(COUNT(*) AS TEXT) FROM moments m JOIN artifacts a ON a.id = m.image_artifact_id "
                     "WHERE m.gop_segment_id IS NULL")
                  .at(0),
              "90");
}

// Clearing history takes a segment with its last moment: a segment that keeps a moment still
// serves its frame (from the segment that replaces it once it is encoded again), and one whose
// moments all went leaves neither row nor file.
TEST_F(GopPackerProcessTest, ClearingHistoryTakesASegmentWithItsLastMoment) {
    std::vector<Bytes> stills;
    for (int i = 0; i < 12; ++i) stills.push_back(test_support::text_page_jpeg(320, 180, i * 12));
    const std::vector<std::string> ids = store_stills(stills);
    {
        auto daemon = start({{"VANTOREL_GOP_KEYINT", "6"}});
        ASSERT_TRUE(daemon->wait_until_listening()) << daemon->error_output();
        ASSERT_TRUE(wait_for_ready_segments(*daemon, 2)) << daemon->error_output();
        shut_down(*daemon);
    }
    const auto count = [&](const std::string& sql) {
        auto db = raw();
        return column(db, "SELECT CAST((" + sql + ") AS TEXT)").at(0);
    };
    {
        // Through the first segment and into the second.
        const std::int64_t eighth = std::stoll(count("SELECT captured_at_ms FROM moments WHERE id = '" + ids[8] + "'"));
        const auto vault = test_support::open_keyring_vault(data_dir());
        ASSERT_EQ(*vault->retention().delete_history(0, eighth), 9u);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM gop_segments"), "1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts WHERE content_type LIKE 'video/%'"), "1");

    auto daemon = start({{"VANTOREL_GOP_KEYINT", "6"}});
    ASSERT_TRUE(daemon->wait_until_listening()) << daemon->error_output();
    const auto kept = daemon->connect().call(R"({"type":"moment_get","moment_id":")" + ids[11] + "\"}")["data"];
    ASSERT_TRUE(kept["gop"].is_object()) << kept;
    nlohmann::json header;
    const std::string frame =
        read_binary(*daemon,
                    R"({"type":"read_gop_frame","segment_id":")" + kept["gop"]["segment_id"].get<std::string>() +
                        R"(","index":)" + kept["gop"]["index"].dump() + R"(,"mode":"exact"})",
                    header);
    EXPECT_FALSE(frame.empty());
    const auto cleared = daemon->connect().call(R"({"type":"clear_history","scope":"all"})");
    EXPECT_EQ(cleared["data"]["deleted"], 3) << cleared;
    EXPECT_EQ(daemon->connect().call(R"({"type":"pack_status"})")["data"]["ready_segments"], 0);
    shut_down(*daemon);
    EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM gop_segments) + (SELECT COUNT(*) FROM artifacts)"), "0");
    EXPECT_TRUE(artifact_files().empty());
}

// A clearing through the end of one segment and into the next leaves both cut; the daemon encodes
// their kept frames again. Killed at each step of that, it loses no moment: at the next start (with
// packing switched off) every kept moment reads its own still, and once the work is done no file
// holds a cleared picture.
TEST_F(GopPackerProcessTest, AClearedPartOfASegmentLeavesNoPictureInAnyFileWhereverTheDaemonIsKilled) {
    constexpr int kWidth = 320;
    constexpr int kHeight = 180;
    std::vector<Bytes> stills;
    std::vector<Bytes> lumas;
    for (int i = 0; i < 12; ++i) {
        stills.push_back(test_support::text_page_jpeg(kWidth, kHeight, i * 12));
        auto decoded = codec::jpeg_to_i420(stills.back());
        ASSERT_TRUE(decoded);
        const auto luma = decoded->data.span().first(std::size_t(kWidth) * kHeight);
        lumas.emplace_back(luma.begin(), luma.end());
    }
    const std::vector<std::string> ids = store_stills(stills);
    {
        auto daemon = start({{"VANTOREL_GOP_KEYINT", "6"}});
        ASSERT_TRUE(daemon->wait_until_listening()) << daemon->error_output();
        ASSERT_TRUE(wait_for_ready_segments(*daemon, 2)) << daemon->error_output();
        shut_down(*daemon);
    }
    const test_support::TempDir scratch;
    const fs::path packed = scratch.path() / "packed";
    fs::copy(data_dir(), packed, fs::copy_options::recursive);

    // The still a picture shows: the closest one, when it is close.
    const auto shown = [&](std::span<const std::uint8_t> luma) -> std::optional<std::size_t> {
        std::optional<std::size_t> best;
        double best_psnr = 0;
        for (std::size_t i = 0; i < lumas.size(); ++i) {
            const double psnr = test_support::luma_psnr(luma, lumas[i]);
            if (psnr > best_psnr) best_psnr = psnr, best = i;
        }
        return best_psnr > 30.0 ? best : std::nullopt;
    };
    const std::vector<std::size_t> kept = {0, 1, 2, 3, 8, 9, 10, 11};
    const auto expect_kept_moments_read_their_stills = [&](DaemonProcess& daemon) {
        for (const std::size_t i : kept) {
            SCOPED_TRACE(i);
            const auto moment = daemon.connect().call(R"({"type":"moment_get","moment_id":")" + ids[i] + "\"}");
            const auto& gop = moment["data"]["gop"];
            ASSERT_TRUE(gop.is_object()) << moment;
            nlohmann::json header;
            const std::string request = R"({"type":"read_gop_frame","segment_id":")" +
                                        gop["segment_id"].get<std::string>() + R"(","index":)" + gop["index"].dump() +
                                        R"(,"mode":"exact"})";
            const auto decoded = decode(scratch.path(), read_binary(daemon, request, header));
            ASSERT_FALSE(decoded.luma.empty());
            EXPECT_EQ(shown(decoded.luma.back()), i);
        }
    };
    const auto cut_segments = [&] {
        auto db = raw();
        return column(db,
                      "SELECT CAST(COUNT(*) AS TEXT) FROM gop_segments g WHERE (SELECT COUNT(*) FROM gop_frames f "
                      "WHERE f.segment_id = g.id) < g.frame_count")
            .at(0);
    };

    for (const char* step : {"encoded", "staged", "committed", "ready"}) {
        SCOPED_TRACE(step);
        fs::remove_all(data_dir());
        fs::copy(packed, data_dir(), fs::copy_options::recursive);
        {
            auto db = raw();
            const auto at = [&](std::size_t i) {
                return column(db, "SELECT CAST(captured_at_ms AS TEXT) FROM moments WHERE id = '" + ids[i] + "'").at(0);
            };
            const std::int64_t from = std::stoll(at(4));
            const std::int64_t to = std::stoll(at(7));
            const auto vault = test_support::open_keyring_vault(data_dir());
            ASSERT_EQ(*vault->retention().delete_history(from, to), 4u);
        }
        ASSERT_EQ(cut_segments(), "2");
        run_until_killed_at(step);
        if (HasFatalFailure()) return;
        // Started again with packing switched off, which leaves cut segments to be encoded again.
        auto daemon = start({{"VANTOREL_GOP_KEYINT", "6"}, {"VANTOREL_GOP_ARCHIVE", "0"}});
        ASSERT_TRUE(daemon->wait_until_listening()) << daemon->error_output();
        expect_kept_moments_read_their_stills(*daemon);
        EXPECT_TRUE(test_support::eventually([&] { return cut_segments() == "0"; }, std::chrono::seconds(400)))
            << daemon->error_output();
        expect_kept_moments_read_their_stills(*daemon);
        EXPECT_EQ(daemon->connect().call(R"({"type":"pack_status"})")["data"]["ready_segments"], 2);
        shut_down(*daemon);

        // Every segment file of the vault, decoded whole, shows only kept stills, each once; no
        // file is left without its row.
        const auto vault = test_support::open_keyring_vault(data_dir());
        ASSERT_TRUE(vault->run_artifact_maintenance());
        std::multiset<std::optional<std::size_t>> pictures;
        auto db = raw();
        for (const std::string& id :
             column(db, "SELECT id FROM artifacts WHERE content_type LIKE 'video/%' ORDER BY id")) {
            auto content = vault->artifacts().read(id);
            ASSERT_TRUE(content) << content.error().text();
            const std::string bytes(content->bytes.span().begin(), content->bytes.span().end());
            for (const auto& picture : decode(scratch.path(), bytes).luma) pictures.insert(shown(picture));
        }
        EXPECT_EQ(pictures, (std::multiset<std::optional<std::size_t>>(kept.begin(), kept.end())));
        EXPECT_EQ(column(db, "SELECT id FROM artifacts ORDER BY id"), artifact_files());
    }
}

}  // namespace
}  // namespace vantorel::daemon
