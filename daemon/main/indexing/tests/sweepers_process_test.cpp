// The background sweepers inside the real vantoreld: stored audio is transcribed, indexed and
// embedded by a fake speech and embedding worker, and without any such worker the audio backs
// off while the daemon keeps serving.
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/daemon/testing/process_fixture.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/fake_model_worker.hpp"
#include "vantorel/test_support/jpeg_fixture.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::DaemonProcess;

class SweepersProcessTest : public testing::DaemonProcessTest {
protected:
    std::shared_ptr<store::Vault> open_vault() { return test_support::open_keyring_vault(data_dir()); }

    // A finished session with one still and one pending audio segment after it.
    std::string seed_pending_audio() {
        auto vault = open_vault();
        auto session = vault->moments().create_session(1'000);
        EXPECT_TRUE(session);
        EXPECT_TRUE(
            vault->moments().insert(session->id, 1'000, "image/jpeg", test_support::solid_jpeg(8, 8, {9, 9, 9})));
        const std::vector<std::uint8_t> audio(64, 3);
        auto segment = vault->audio_queue().insert_segment(session->id, store::AudioTrack::System, 2'000, 302'000,
                                                           "audio/mp4", audio);
        EXPECT_TRUE(segment);
        EXPECT_TRUE(vault->moments().end_session(session->id, 302'000));
        return segment->id;
    }

    DaemonProcess::Options with_model_worker(const fs::path& program) const {
        return {.environment = {{"VANTOREL_MODEL_WORKER", program.string()}}};
    }
};

TEST_F(SweepersProcessTest, StoredAudioBecomesSearchableTranscriptWithAnEmbedding) {
    seed_pending_audio();
    const test_support::FakeModelWorker worker(root_.path() / "worker");
    DaemonProcess daemon(socket_path(), data_dir(), with_model_worker(worker.program()));
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    auto client = daemon.connect();

    nlohmann::json found;
    const auto transcribed = [&] {
        found = client.call(R"({"type":"search","query":"fake worker","limit":10})");
        return found["ok"] == true && found["data"].size() == 1;
    };
    ASSERT_TRUE(test_support::eventually(transcribed, 30s)) << found << daemon.error_output();
    EXPECT_EQ(found["data"][0]["text"], "hello from the fake worker");
    EXPECT_EQ(found["data"][0]["source"], "transcript");
    auto db = test_support::open_keyring_vault_database(data_dir());
    const auto embedded = [&] {
        return test_support::query_int(db, "SELECT COUNT(*) FROM embeddings WHERE model_version = 'llama-embedding'") ==
               1;
    };
    ASSERT_TRUE(test_support::eventually(embedded, 30s)) << daemon.error_output();

    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait_for_exit().code, 0) << daemon.error_output();
    auto vault = open_vault();
    const std::vector<float> spoken = {0.25F, 0.5F, 1.0F};
    auto similar = vault->search_index().semantic_search(spoken, "llama-embedding", 10);
    ASSERT_TRUE(similar) << similar.error().text();
    ASSERT_EQ(similar->size(), 1U);
    EXPECT_EQ((*similar)[0].text, "hello from the fake worker");
    EXPECT_TRUE(fs::is_empty(data_dir() / "capture-staging"));
}

TEST_F(SweepersProcessTest, WithoutAModelWorkerAudioBacksOffAndTheDaemonKeepsServing) {
    const std::string segment_id = seed_pending_audio();
    const fs::path missing = root_.path() / "not-installed" / "vantorel-model-worker";
    DaemonProcess daemon(socket_path(), data_dir(), with_model_worker(missing));
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();

    const std::string notice =
        "asr backlog: vantorel-model-worker (speech recognition and embeddings) is not part of this build";
    ASSERT_TRUE(test_support::eventually([&] { return daemon.error_output().find(notice) != std::string::npos; }, 30s))
        << daemon.error_output();
    auto db = test_support::open_keyring_vault_database(data_dir());
    const auto tried = [&] {
        return test_support::query_int(db, "SELECT COUNT(*) FROM audio_segments WHERE id = '" + segment_id +
                                               "' AND transcription_state = 'failed'") == 1;
    };
    ASSERT_TRUE(test_support::eventually(tried, 30s)) << daemon.error_output();
    auto client = daemon.connect();
    EXPECT_EQ(client.call(R"({"type":"status"})")["ok"], true);
    const auto search = client.call(R"({"type":"search","query":"anything","limit":10})");
    EXPECT_EQ(search["ok"], true) << search;
    EXPECT_EQ(search["data"], nlohmann::json::array());

    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait_for_exit().code, 0) << daemon.error_output();
    const std::string logged = daemon.error_output();
    EXPECT_EQ(logged.find(notice, logged.find(notice) + 1), std::string::npos) << "said once";
    EXPECT_EQ(logged.find("asr backlog: " + segment_id), std::string::npos) << "said once, not per job: " << logged;
    auto vault = open_vault();
    const std::int64_t now = common::now_ms();
    auto early = vault->audio_queue().claim(now);
    ASSERT_TRUE(early) << early.error().text();
    EXPECT_FALSE(*early) << "the segment waits two minutes before its next attempt";
    auto later = vault->audio_queue().claim(now + 121'000);
    ASSERT_TRUE(later && *later);
    EXPECT_EQ((*later)->segment.id, segment_id);
    EXPECT_EQ((*later)->attempt, 2U);
}

}  // namespace
}  // namespace vantorel::daemon
