// The model job requests through the real vantoreld's socket. The daemon has no language-model
// adapter yet, so a summary that gets as far as the queue is refused there.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/store/vault.hpp"
#include "vantorel/store/vault_keys.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::daemon {
namespace {

namespace fs = std::filesystem;
using test_support::DaemonProcess;

class ModelJobsProcessTest : public ::testing::Test {
protected:
    fs::path socket_path() const { return root_.path() / "run" / "vantorel.sock"; }
    fs::path data_dir() const { return root_.path() / "data"; }

    // Two sessions in the vault the daemon will open: one with a transcript line, one without.
    void seed_sessions() {
        store::LinuxKeychainProvider keys;
        auto vault = store::Vault::open({.data_dir = data_dir()}, keys);
        ASSERT_TRUE(vault) << vault.error().text();
        auto spoken = (*vault)->moments().create_session(1'000);
        ASSERT_TRUE(spoken) << spoken.error().text();
        ASSERT_TRUE((*vault)->moments().end_session(spoken->id, 5'000));
        const std::vector<std::uint8_t> audio(16, 7);
        auto segment = (*vault)->audio_queue().insert_segment(spoken->id, store::AudioTrack::System, 1'000, 2'000,
                                                              "audio/mp4", audio);
        ASSERT_TRUE(segment) << segment.error().text();
        ASSERT_TRUE((*vault)->audio_queue().complete(*segment, "we planned the release", "asr-1", 3'000));
        auto silent = (*vault)->moments().create_session(6'000);
        ASSERT_TRUE(silent) << silent.error().text();
        ASSERT_TRUE((*vault)->moments().end_session(silent->id, 7'000));
        spoken_session_ = spoken->id;
        silent_session_ = silent->id;
    }

    static std::string summarize(const std::string& session_id) {
        return nlohmann::json{{"type", "summarize"}, {"session_id", session_id}}.dump();
    }

    test_support::PrivateKeyringAccount keyring_account_;
    test_support::TempDir root_;
    std::string spoken_session_;
    std::string silent_session_;
};

TEST_F(ModelJobsProcessTest, ListsRetriesAndSummarizesThroughTheSocket) {
    seed_sessions();
    DaemonProcess daemon(socket_path(), data_dir());
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    auto client = daemon.connect();

    const auto listed = client.call(R"({"type":"jobs_list"})");
    EXPECT_EQ(listed["ok"], true) << listed;
    EXPECT_EQ(listed["data"], nlohmann::json::array()) << listed;

    const auto retried = client.call(R"({"type":"job_retry","job_id":"no-such-job"})");
    EXPECT_EQ(retried["ok"], false) << retried;
    EXPECT_EQ(retried["error"], "model job `no-such-job` does not exist") << retried;

    const auto silent = client.call(summarize(silent_session_));
    EXPECT_EQ(silent["error"], "the session has no OCR or transcript evidence yet") << silent;
    const auto unknown = client.call(summarize("no-such-session"));
    EXPECT_EQ(unknown["error"], "the session has no OCR or transcript evidence yet") << unknown;

    const auto spoken = client.call(summarize(spoken_session_));
    EXPECT_EQ(spoken["ok"], false) << spoken;
    EXPECT_EQ(spoken["error"], "no model adapter is registered for Llm") << spoken;
    // Refused at submission: no job was recorded.
    EXPECT_EQ(client.call(R"({"type":"jobs_list"})")["data"], nlohmann::json::array());

    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait_for_exit().code, 0) << daemon.error_output();
}

}  // namespace
}  // namespace vantorel::daemon
