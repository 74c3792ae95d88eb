// The model job requests and the endpoint probe through the real vantoreld's socket, with a
// fake language-model endpoint on 127.0.0.1, or a fake worker of the local pack, behind the
// daemon's router.
#include <signal.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/daemon/testing/assistant_pack_fixture.hpp"
#include "vantorel/daemon/testing/process_fixture.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/fake_llm_server.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::DaemonProcess;
using test_support::FakeLlmServer;

class ModelJobsProcessTest : public testing::DaemonProcessTest {
protected:
    // Two sessions in the vault the daemon will open: one with a transcript line, one without.
    void seed_sessions() {
        const auto vault = test_support::open_keyring_vault(data_dir());
        auto spoken = vault->moments().create_session(1'000);
        ASSERT_TRUE(spoken) << spoken.error().text();
        ASSERT_TRUE(vault->moments().end_session(spoken->id, 5'000));
        const std::vector<std::uint8_t> audio(16, 7);
        auto segment = vault->audio_queue().insert_segment(spoken->id, store::AudioTrack::System, 1'000, 2'000,
                                                           "audio/mp4", audio);
        ASSERT_TRUE(segment) << segment.error().text();
        ASSERT_TRUE(vault->audio_queue().complete(*segment, "we planned the release", "asr-1", 3'000));
        auto silent = vault->moments().create_session(6'000);
        ASSERT_TRUE(silent) << silent.error().text();
        ASSERT_TRUE(vault->moments().end_session(silent->id, 7'000));
        spoken_session_ = spoken->id;
        silent_session_ = silent->id;
    }

    static json final_text(const std::string& text) { return json{{"send", {{"kind", "final"}, {"text", text}}}}; }
    static std::string summarize(const std::string& session_id) {
        return nlohmann::json{{"type", "summarize"}, {"session_id", session_id}}.dump();
    }

    std::string spoken_session_;
    std::string silent_session_;
};

TEST_F(ModelJobsProcessTest, ListsRetriesAndSummarizesThroughTheSocket) {
    seed_sessions();
    DaemonProcess daemon(socket_path(), data_dir(), {.environment = {{"VANTOREL_LLM_PROVIDER", "mlx_local"}}});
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

    // The local provider is configured, and its pack is not installed.
    const auto spoken = client.call(summarize(spoken_session_));
    EXPECT_EQ(spoken["ok"], false) << spoken;
    EXPECT_EQ(spoken["error"], "model asset is missing: " + (root_.path() / "models" / "Qwen3.5-4B-MLX-4bit").string() +
                                   " is not ready: No such file or directory")
        << spoken;
    const auto jobs = client.call(R"({"type":"jobs_list"})")["data"];
    ASSERT_EQ(jobs.size(), 1u) << jobs;
    EXPECT_EQ(jobs[0]["adapter"], "mlx-local-llm");
    EXPECT_EQ(jobs[0]["state"], "failed");

    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait_for_exit().code, 0) << daemon.error_output();
}

TEST_F(ModelJobsProcessTest, TheLocalPackRunsOnItsKeptWorkerUntilItIsRemoved) {
    seed_sessions();
    const auto pack = testing::install_4b_pack(root_.path() / "models");
    const auto script = root_.path() / "mlx-script.json";
    const json generations =
        json::array({json::array({final_text("Local summary.")}), json::array({final_text("Again.")})});
    std::ofstream(script) << json{{"generations", generations}}.dump();
    // The worker names its process, so the test can see that it is gone afterwards.
    DaemonProcess daemon(socket_path(), data_dir(), fake_local_worker(script, root_.path() / "mlx-worker.pid"));
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();

    for (const std::string expected : {"Local summary.", "Again."}) {
        const auto summary = daemon.connect().call(summarize(spoken_session_));
        ASSERT_EQ(summary["ok"], true) << summary << daemon.error_output();
        EXPECT_EQ(summary["data"]["adapter"], "mlx-local-llm");
        EXPECT_EQ(summary["data"]["output"], (json{{"type", "llm"}, {"text", expected}}));
    }
    std::ifstream requests(script.string() + ".requests");
    std::string load;
    std::getline(requests, load);
    EXPECT_EQ(json::parse(load)["model_dir"], pack.path.string());
    pid_t worker_pid = 0;
    std::ifstream(root_.path() / "mlx-worker.pid") >> worker_pid;
    ASSERT_GT(worker_pid, 0);
    EXPECT_EQ(::kill(worker_pid, 0), 0);  // one worker served both jobs and is kept

    const auto removed = daemon.connect().call(R"({"type":"remove_model","pack_id":"llm_qwen35_4b_mlx4"})");
    ASSERT_EQ(removed["ok"], true) << removed;
    EXPECT_NE(::kill(worker_pid, 0), 0);
    EXPECT_FALSE(fs::exists(pack.path));

    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait_for_exit().code, 0) << daemon.error_output();
}

TEST_F(ModelJobsProcessTest, SummariesAndProbesReachTheConfiguredEndpoint) {
    seed_sessions();
    FakeLlmServer endpoint;
    endpoint.reply("POST", "/v1/chat/completions", FakeLlmServer::openai_answer("  You planned the release.  "));
    endpoint.reply("GET", "/v1/models",
                   FakeLlmServer::json_reply({{"data", {{{"id", "llama3"}}, {{"id", "qwen3:8b"}}}}}));
    FakeLlmServer elsewhere;
    elsewhere.reply("GET", "/v1/models", FakeLlmServer::json_reply({{"data", json::array()}}));
    auto options = openai_endpoint(endpoint.base_url() + "/v1", "qwen3:8b");
    options.environment.emplace("VANTOREL_LLM_API_KEY", "sk-configured");
    DaemonProcess daemon(socket_path(), data_dir(), std::move(options));
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();

    const auto summary = daemon.connect().call(summarize(spoken_session_));
    ASSERT_EQ(summary["ok"], true) << summary;
    EXPECT_EQ(summary["data"]["state"], "done");
    EXPECT_EQ(summary["data"]["adapter"], "openai-llm");
    EXPECT_EQ(summary["data"]["output"], (json{{"type", "llm"}, {"text", "You planned the release."}}));
    const auto asked = endpoint.requests().at(0);
    EXPECT_EQ(asked.headers.at("authorization"), "Bearer sk-configured");
    const auto messages = asked.json()["messages"];
    ASSERT_EQ(messages.size(), 2u) << messages;
    EXPECT_EQ(messages[0], (json{{"content", "You are Vantorel. Be concise and never invent missing evidence."},
                                 {"role", "system"}}));
    EXPECT_TRUE(messages[1]["content"].get<std::string>().starts_with(
        "Summarize this local computer activity with concrete evidence:\n\n"));
    EXPECT_NE(messages[1]["content"].get<std::string>().find("we planned the release"), std::string::npos);

    const auto probed = daemon.connect().call(R"({"type":"llm_probe","base_url":"   "})");
    ASSERT_EQ(probed["ok"], true) << probed;
    EXPECT_EQ(probed["data"]["reachable"], true);
    EXPECT_EQ(probed["data"]["recommended_model"], "qwen3:8b");
    EXPECT_EQ(probed["data"]["default_base_url"], endpoint.base_url() + "/v1");
    EXPECT_EQ(endpoint.requests().back().headers.at("authorization"), "Bearer sk-configured");

    // Another origin is probed without the stored key.
    const auto other = daemon.connect().call(
        json{{"type", "llm_probe"}, {"provider", "openai_compatible"}, {"base_url", elsewhere.base_url()}}.dump());
    ASSERT_EQ(other["ok"], true) << other;
    EXPECT_EQ(other["data"]["reachable"], true);
    EXPECT_EQ(elsewhere.requests().at(0).headers.count("authorization"), 0u);

    const auto refused =
        daemon.connect().call(R"({"type":"llm_probe","provider":"ollama","base_url":"http://10.0.0.2:11434"})");
    EXPECT_EQ(refused["data"]["reachable"], false);
    EXPECT_EQ(refused["data"]["error"],
              "`10.0.0.2` needs https://; plain http is only accepted for an endpoint on this computer");

    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait_for_exit().code, 0) << daemon.error_output();
}

}  // namespace
}  // namespace vantorel::daemon
