// The timeline of a vault of a month's recording read from the real vantoreld while it records:
// the listing comes whole, in both forms, and stills keep being stored while it is read.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/daemon/testing/process_fixture.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/fake_capture_helper.hpp"
#include "vantorel/test_support/jpeg_fixture.hpp"
#include "vantorel/test_support/timeline_seed.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::daemon {
namespace {

using nlohmann::json;

constexpr std::size_t kSeeded = 100'000;
constexpr std::string_view kFirstKey = R"({"accessibility_artifact_id":)";
// 2026-04-01, so that the seeded month lies before anything recorded now.
constexpr std::int64_t kSeedStart = 1'775'001'600'000;

class TimelineAtScaleTest : public testing::DaemonProcessTest {
protected:
    void SetUp() override {
        test_support::TimelineSeed seed;
        {
            const auto vault = test_support::open_keyring_vault(data_dir());
            seed = test_support::timeline_seed_in(*vault, kSeedStart, kSeeded,
                                                  test_support::solid_jpeg(16, 16, {40, 90, 200}));
        }
        // The whole listing with its text stays within the line a client reads (about 54 MB of
        // the 67 MB), so that it is answered whole.
        seed.text_bytes = 100;
        test_support::seed_timeline(data_dir(), test_support::keyring_vault_database_key().span(), seed);
    }

    void start_daemon() {
        const auto environment = test_support::fake_recording_environment(
            root_.path() / "helper", test_support::solid_jpeg(64, 48, {200, 40, 40}));
        daemon_.emplace(socket_path(), data_dir(), test_support::DaemonProcess::Options{.environment = environment});
        ASSERT_TRUE(daemon_->wait_until_listening()) << daemon_->error_output();
    }

    void start_recording() {
        const json started = daemon_->connect().call(R"({"type":"record_start"})");
        ASSERT_EQ(started["ok"], true) << started << daemon_->error_output();
        recording_session_ = started["data"]["session"]["id"];
    }

    // The stills of the recording, by capture time.
    std::vector<std::int64_t> recorded_times() {
        const json listed =
            daemon_->connect().call(json{{"type", "moments_list"}, {"session_id", recording_session_}}.dump());
        std::vector<std::int64_t> times;
        for (const json& moment : listed["data"]) times.push_back(moment["captured_at_ms"]);
        return times;
    }

    std::string recording_session_;
    std::optional<test_support::DaemonProcess> daemon_;
};

std::int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST_F(TimelineAtScaleTest, RecordingStoresStillsWhileTheWholeTimelineIsRead) {
    start_daemon();
    start_recording();
    // Three readers back to back: before reads left the writer alone, they held it for good.
    struct Read {
        std::int64_t began_ms = 0;
        std::int64_t ended_ms = 0;
        std::size_t moments = 0;
        bool ok = false;
    };
    std::vector<std::vector<Read>> reads(3);
    std::vector<std::thread> readers;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(12);
    for (auto& mine : reads) {
        readers.emplace_back([&, &mine = mine] {
            while (std::chrono::steady_clock::now() < until) {
                Read read{.began_ms = wall_ms()};
                test_support::Client client(daemon_->socket_path(), std::chrono::seconds(120));
                client.send("{\"type\":\"timeline_list\"}\n");
                const std::string reply = client.read_line().value_or("");
                read.ended_ms = wall_ms();
                read.ok = reply.starts_with(R"({"protocol_version":12,"data":[)") && reply.ends_with(R"(],"ok":true})");
                // Every moment opens with its first key in sorted order.
                for (std::size_t at = reply.find(kFirstKey); at != std::string::npos;
                     at = reply.find(kFirstKey, at + 1)) {
                    ++read.moments;
                }
                mine.push_back(read);
            }
        });
    }
    for (auto& reader : readers) reader.join();
    const std::vector<std::int64_t> stored = recorded_times();

    std::size_t during_reads = 0;
    for (const auto& mine : reads) {
        ASSERT_FALSE(mine.empty());
        for (const Read& read : mine) {
            EXPECT_TRUE(read.ok);
            EXPECT_GT(read.moments, kSeeded);
            for (const std::int64_t at : stored) during_reads += at > read.began_ms && at < read.ended_ms;
        }
    }
    // Every read overlapped others, so nearly every still fell inside one; a writer held by the
    // reads lets through one still between two of them at most.
    EXPECT_GE(stored.size(), 6U) << daemon_->error_output();
    EXPECT_GE(during_reads, 6U);
}

TEST_F(TimelineAtScaleTest, TheLeanListingHasTheSameRowsWithoutText) {
    start_daemon();
    test_support::Client full_client(daemon_->socket_path(), std::chrono::seconds(120));
    json full = full_client.call(R"({"type":"timeline_list"})");
    test_support::Client lean_client(daemon_->socket_path(), std::chrono::seconds(120));
    const json lean = lean_client.call(R"({"type":"timeline_list","without_text":true})");
    ASSERT_EQ(full["ok"], true);
    ASSERT_EQ(lean["ok"], true);
    ASSERT_GT(full["data"].size(), kSeeded);
    EXPECT_EQ(full["data"][1]["id"], "seed-000000001");
    EXPECT_FALSE(full["data"][1]["ocr_text"].is_null());
    for (json& moment : full["data"]) {
        moment["ocr_text"] = nullptr;
        moment["transcript_text"] = nullptr;
    }
    EXPECT_TRUE(full["data"] == lean["data"]);

    // Windows paged back from the end of the seeded month add up to its lean listing; 30,000 is
    // no whole number of the daemon's pages.
    const std::int64_t seeded_end = kSeedStart + static_cast<std::int64_t>(kSeeded) * 10'000;
    json windows = json::array();
    std::string before = R"("before_ms":)" + std::to_string(seeded_end);
    for (std::size_t reads = 0; reads < 10; ++reads) {
        const json window =
            daemon_->connect().call(R"({"type":"timeline_list","without_text":true,"limit":30000,)" + before + "}");
        ASSERT_EQ(window["ok"], true) << window.dump().substr(0, 200);
        ASSERT_LE(window["data"].size(), 30'000U);
        windows.insert(windows.begin(), window["data"].begin(), window["data"].end());
        if (window["data"].size() < 30'000) break;
        const json& oldest = window["data"][0];
        before = R"("before_ms":)" + oldest["captured_at_ms"].dump() + R"(,"before_id":)" + oldest["id"].dump();
    }
    json seeded = json::array();
    for (const json& moment : lean["data"]) {
        if (moment["captured_at_ms"].get<std::int64_t>() < seeded_end) seeded.push_back(moment);
    }
    EXPECT_EQ(windows.size(), seeded.size());
    EXPECT_TRUE(windows == seeded);

    const std::string since = std::to_string(kSeedStart + (kSeeded - 3) * 10'000);
    const json tail =
        daemon_->connect().call(R"({"type":"timeline_since","without_text":true,"since_ms":)" + since + "}");
    ASSERT_EQ(tail["ok"], true) << tail;
    ASSERT_GE(tail["data"].size(), 3U);
    EXPECT_EQ(tail["data"][0]["id"], "seed-000099998");
    EXPECT_TRUE(tail["data"][0]["ocr_text"].is_null());
}

}  // namespace
}  // namespace vantorel::daemon
