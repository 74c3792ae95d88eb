// Recording through the real vantoreld onto a disk that fills up (a small tmpfs of the test's
// own): the status says so, no still is asked for while the disk stays full, a resume meanwhile
// is refused with the reason, recording resumes by itself once space returns, and what was
// stored before stays. A start on a disk already short of space is refused the same way, and its
// session waits for the space too. The helper's audio, which goes on meanwhile, is not stored
// while the disk is short.
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "vantorel/common/clock.hpp"
#include "vantorel/keychain/libsecret_store.hpp"
#include "vantorel/store/core/keyed_database.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/store/core/vault_keys.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/fake_capture_helper.hpp"
#include "vantorel/test_support/jpeg_fixture.hpp"
#include "vantorel/test_support/small_disk.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/eventually.hpp"

namespace vantorel::daemon {
namespace {

namespace fs = std::filesystem;
using test_support::DaemonProcess;
using test_support::SmallDisk;

constexpr std::uint64_t kMiB = 1024 * 1024;

// The recording helper with a microphone beside it: a segment of half a second every half second.
const std::string kHelperWithAudio = std::string(R"sh(
( k=0; while sleep 0.5; do
    k=$((k+1)); now=$(date +%s%3N); cp "$dir/audio.m4a" "$out/microphone-$k.m4a"
    echo "{\"event\":\"artifact\",\"kind\":\"microphone\",\"path\":\"$out/microphone-$k.m4a\",\"content_type\":\"audio/mp4\",\"started_at_ms\":$((now-500)),\"ended_at_ms\":$now,\"byte_count\":$(stat -c %s "$out/microphone-$k.m4a")}"
  done ) &
trap "kill $!" EXIT
)sh") + std::string(test_support::kRecordingFakeHelper);

class RecordingDiskTest : public ::testing::Test {
protected:
    fs::path socket_path() const { return root_.path() / "run" / "vantorel.sock"; }
    fs::path data_dir() const { return root_.path() / "disk" / "data"; }
    // The capture ticker's ticks so far (VANTOREL_CAPTURE_TEST_TICKS).
    std::size_t ticks() const {
        std::ifstream ticked(root_.path() / "ticks");
        std::size_t count = 0;
        for (std::string line; std::getline(ticked, line);) ++count;
        return count;
    }
    // Until `more` ticks have gone by from now: each tick but the last has decided, in full,
    // whether to ask for a still.
    bool ticks_go_by(std::size_t more) const {
        const std::size_t from = ticks();
        return test_support::eventually([&] { return ticks() >= from + more; }, std::chrono::seconds(30));
    }
    std::size_t stills_requested() const {
        std::ifstream commands(root_.path() / "commands");
        std::size_t count = 0;
        for (std::string line; std::getline(commands, line);) count += line.contains("capture_screen");
        return count;
    }

    // A daemon recording a still a second onto the small disk, from a helper that answers at once.
    DaemonProcess start_daemon(std::string_view helper_body = test_support::kRecordingFakeHelper) const {
        const auto jpeg = test_support::solid_jpeg(64, 48, {0x20, 0x60, 0xC0});
        std::ofstream(root_.path() / "still.jpg", std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        std::ofstream(root_.path() / "audio.m4a", std::ios::binary) << std::string(16 * 1024, 'a');
        const auto helper = test_support::write_fake_capture_helper(root_.path(), helper_body);
        return DaemonProcess(socket_path(), data_dir(),
                             {.environment = {{"VANTOREL_CAPTURE_SHIM", helper.string()},
                                              {"VANTOREL_CAPTURE_INTERVAL_SECONDS", "1"},
                                              {"VANTOREL_CAPTURE_TEST_TICKS", (root_.path() / "ticks").string()},
                                              {"VANTOREL_NATIVE_MODEL_WORKER", (root_.path() / "no-ocr").string()}}});
    }

    // Read from the vault's database beside the daemon: the microphone segments stored that
    // started within [from_ms, to_ms].
    std::int64_t audio_segments_between(std::int64_t from_ms, std::int64_t to_ms) const {
        keychain::LibsecretStore keyring;
        store::LinuxKeychainProvider keys(keyring, common::Environment::of_this_process());
        auto key = keys.load();
        if (!key || !*key) return -1;
        auto db = store::open_keyed_database(data_dir() / "vantorel.sqlite3",
                                             store::derive_database_key((**key).span()).span());
        if (!db) return -1;
        auto count = db->prepare("SELECT count(*) FROM audio_segments WHERE started_at_ms BETWEEN " +
                                 std::to_string(from_ms) + " AND " + std::to_string(to_ms));
        if (!count || !*count->step()) return -1;
        return count->int64(0);
    }

    test_support::PrivateKeyringAccount keyring_account_;
    test_support::TempDir root_;
    SmallDisk disk_{root_.path() / "disk", 160 * kMiB};
};

TEST_F(RecordingDiskTest, AFullDiskPausesRecordingVisiblyAndItResumesWhenSpaceReturns) {
    if (!disk_.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    DaemonProcess daemon = start_daemon();
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    const auto started = daemon.connect().call(R"({"type":"record_start"})");
    ASSERT_EQ(started["ok"], true) << started;
    const std::string session = started["data"]["session"]["id"];
    const auto status = [&] { return daemon.connect().call(R"({"type":"status"})")["data"]; };
    const auto moments = [&] {
        return daemon.connect().call(R"({"type":"moments_list","session_id":")" + session + "\"}")["data"].size();
    };
    ASSERT_TRUE(test_support::eventually([&] { return moments() >= 2; }, std::chrono::seconds(20)));

    // Leave 16 MiB: less than the reserve a still needs.
    ASSERT_TRUE(disk_.fill_leaving(16 * kMiB));
    ASSERT_TRUE(
        test_support::eventually([&] { return status()["recording_state"] == "failed"; }, std::chrono::seconds(10)))
        << status();
    const auto paused = status();
    EXPECT_TRUE(paused["last_error"].get<std::string>().starts_with("recording paused: ")) << paused;
    EXPECT_EQ(paused["active_session_id"], session);
    // Resuming while the space is still short tries again and says why instead of claiming to record.
    const auto resumed = daemon.connect().call(R"({"type":"record_start"})");
    EXPECT_EQ(resumed["ok"], false) << resumed;
    EXPECT_TRUE(resumed.value("error", "").starts_with("recording paused: ")) << resumed;
    EXPECT_EQ(status()["recording_state"], "failed");
    EXPECT_EQ(status()["active_session_id"], session);
    const std::size_t stored = moments();
    const std::size_t requested = stills_requested();
    // Ticks that would each have asked for a still, and time for the stills to be stored.
    ASSERT_TRUE(ticks_go_by(3));
    EXPECT_EQ(stills_requested(), requested) << "no still is asked for while the disk is full";
    EXPECT_EQ(moments(), stored);

    disk_.unfill();
    ASSERT_TRUE(
        test_support::eventually([&] { return status()["recording_state"] == "recording"; }, std::chrono::seconds(10)))
        << status();
    EXPECT_EQ(status().count("last_error"), 0u);
    ASSERT_TRUE(test_support::eventually([&] { return moments() > stored; }, std::chrono::seconds(10)));
    EXPECT_EQ(daemon.connect().call(R"({"type":"record_stop"})")["ok"], true);
    EXPECT_GT(moments(), stored);
    EXPECT_EQ(daemon.connect().call(R"({"type":"shutdown"})")["ok"], true);
    EXPECT_EQ(daemon.wait_for_exit().code, 0) << daemon.error_output();
    EXPECT_NE(daemon.error_output().find("recording resumed: disk space has returned"), std::string::npos);
}

// The start itself asks the disk, so it never answers that it records when not one still could
// be stored; the session it began waits, asks for no still, and records by itself once space
// returns, as a recording paused for lack of space does.
TEST_F(RecordingDiskTest, AStartOnADiskAlreadyShortOfSpaceIsRefusedWithTheReasonAndWaitsForSpace) {
    if (!disk_.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    DaemonProcess daemon = start_daemon();
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    ASSERT_TRUE(disk_.fill_leaving(16 * kMiB));
    const auto status = [&] { return daemon.connect().call(R"({"type":"status"})")["data"]; };

    const auto refused = daemon.connect().call(R"({"type":"record_start"})");
    EXPECT_EQ(refused["ok"], false) << refused;
    const std::string reason = refused.value("error", "");
    // In the sizes a user reads, with the place the vault is kept.
    EXPECT_TRUE(reason.starts_with("recording paused: the disk of " + data_dir().string() + " has ")) << reason;
    EXPECT_TRUE(reason.ends_with(" MB free, and recording needs at least 67.1 MB")) << reason;
    EXPECT_EQ(status()["recording_state"], "failed") << status();
    EXPECT_EQ(status()["last_error"], reason) << status();
    const auto again = daemon.connect().call(R"({"type":"record_start"})");
    EXPECT_EQ(again["ok"], false) << again;
    EXPECT_EQ(again.value("error", ""), reason);
    // Ticks that would each have asked for a still.
    ASSERT_TRUE(ticks_go_by(3));
    EXPECT_EQ(stills_requested(), 0u);

    disk_.unfill();
    EXPECT_TRUE(
        test_support::eventually([&] { return status()["recording_state"] == "recording"; }, std::chrono::seconds(10)))
        << status();
    EXPECT_EQ(status().count("last_error"), 0u);
    EXPECT_EQ(daemon.connect().call(R"({"type":"record_stop"})")["ok"], true);
    EXPECT_EQ(daemon.connect().call(R"({"type":"shutdown"})")["ok"], true);
    EXPECT_EQ(daemon.wait_for_exit().code, 0) << daemon.error_output();
}

// The helper's audio goes on while recording is paused for space, but none of it is stored then:
// stored, it alone would fill the disk the pause keeps clear. Once space returns it is stored
// again.
TEST_F(RecordingDiskTest, AudioIsNotStoredWhileRecordingIsPausedForSpace) {
    if (!disk_.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    DaemonProcess daemon = start_daemon(kHelperWithAudio);
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    ASSERT_EQ(daemon.connect().call(R"({"type":"record_start"})")["ok"], true);
    const auto status = [&] { return daemon.connect().call(R"({"type":"status"})")["data"]; };
    constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();
    ASSERT_TRUE(
        test_support::eventually([&] { return audio_segments_between(0, kAll) >= 2; }, std::chrono::seconds(20)))
        << daemon.error_output();

    ASSERT_TRUE(disk_.fill_leaving(16 * kMiB));
    ASSERT_TRUE(
        test_support::eventually([&] { return status()["recording_state"] == "failed"; }, std::chrono::seconds(10)))
        << status();
    const std::int64_t paused_ms = common::now_ms();
    // Audio the helper goes on sending while paused, for five ticks of a second.
    ASSERT_TRUE(ticks_go_by(5));
    const std::int64_t freed_ms = common::now_ms();
    disk_.unfill();
    ASSERT_TRUE(
        test_support::eventually([&] { return audio_segments_between(freed_ms, kAll) >= 2; }, std::chrono::seconds(20)))
        << daemon.error_output();
    EXPECT_EQ(status()["recording_state"], "recording");

    // Segments started in the pause, with time for the last of them to reach the daemon first.
    EXPECT_EQ(audio_segments_between(paused_ms, freed_ms - 2500), 0);
    EXPECT_EQ(daemon.connect().call(R"({"type":"record_stop"})")["ok"], true);
    EXPECT_EQ(daemon.connect().call(R"({"type":"shutdown"})")["ok"], true);
    EXPECT_EQ(daemon.wait_for_exit().code, 0) << daemon.error_output();
}

}  // namespace
}  // namespace vantorel::daemon
