// `ask` through the real vantoreld's socket over a vault the test fills: the agent's answer
// from a fake language-model endpoint on 127.0.0.1, and the answer without a model.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/daemon/testing/process_fixture.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/fake_llm_server.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::daemon {
namespace {

using nlohmann::json;
using test_support::DaemonProcess;
using test_support::FakeLlmServer;

constexpr std::int64_t kStart = 1'700'000'000'000;

class AskProcessTest : public testing::DaemonProcessTest {
protected:
    // One moment in Mail with a remembered episode and a line of screen text.
    void seed_vault() {
        const auto vault = test_support::open_keyring_vault(data_dir());
        auto session = vault->moments().create_session(kStart);
        ASSERT_TRUE(session) << session.error().text();
        auto moment =
            vault->moments().insert(session->id, kStart + 1000, "image/jpeg", std::vector<std::uint8_t>(16, 1));
        ASSERT_TRUE(moment) << moment.error().text();
        moment_id_ = moment->id;
        const std::string snapshot = R"({"application_name":"Mail","window_title":"Release plan"})";
        ASSERT_TRUE(vault->accessibility_snapshots().attach(
            session->id, kStart + 1000, "application/vnd.vantorel.ax+json",
            std::span(reinterpret_cast<const std::uint8_t*>(snapshot.data()), snapshot.size()), "Mail", std::nullopt));
        ASSERT_TRUE(vault->memories().insert(store::Memory{.id = "memory-1",
                                                           .start_ms = kStart,
                                                           .end_ms = kStart + 60000,
                                                           .moment_id = moment_id_,
                                                           .application_name = "Mail",
                                                           .summary = "Wrote the release plan",
                                                           .fingerprint = "f"}));
        ASSERT_TRUE(
            vault->search_index().insert_text_evidence(store::TextEvidence{.session_id = session->id,
                                                                           .moment_id = moment_id_,
                                                                           .source = "ocr",
                                                                           .text = "release plan: ship on Friday",
                                                                           .started_at_ms = kStart + 1000,
                                                                           .model_version = "ocr-1"}));
    }

    static std::string ask_line() {
        return json{
            {"type", "ask"}, {"question", "  release plan  "}, {"from_ms", kStart + 600000}, {"to_ms", kStart - 600000}}
            .dump();
    }

    std::string moment_id_;
};

TEST_F(AskProcessTest, TheAgentAnswersFromTheConfiguredEndpoint) {
    seed_vault();
    FakeLlmServer endpoint;
    endpoint.reply("POST", "/v1/chat/completions", FakeLlmServer::openai_answer("FINAL\nYou ship on Friday.\n"));
    DaemonProcess daemon(socket_path(), data_dir(), openai_endpoint(endpoint.base_url() + "/v1", "qwen3:8b"));
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();

    const auto reply = daemon.connect().call(ask_line());
    ASSERT_EQ(reply["ok"], true) << reply << daemon.error_output();
    EXPECT_EQ(reply["data"]["answer"], "You ship on Friday.");
    EXPECT_EQ(reply["data"]["model_missing"], false);
    ASSERT_FALSE(reply["data"]["citations"].empty());
    EXPECT_EQ(reply["data"]["citations"][0], (json{{"captured_at_ms", kStart},
                                                   {"excerpt", "Wrote the release plan"},
                                                   {"label", "Mail"},
                                                   {"moment_id", moment_id_}}));

    std::vector<json> chats;
    for (const auto& request : endpoint.requests()) {
        if (request.path == "/v1/chat/completions") chats.push_back(request.json());
    }
    ASSERT_EQ(chats.size(), 1u);
    // Without a stream the endpoint gets the system text and the rendered transcript, one message each.
    const auto messages = chats[0]["messages"];
    ASSERT_EQ(messages.size(), 2u) << messages;
    EXPECT_EQ(messages[0]["role"], "system");
    EXPECT_EQ(messages[1]["role"], "user");
    const std::string system = messages[0]["content"];
    EXPECT_TRUE(system.starts_with("You are Vantorel, a local memory assistant for this computer.")) << system;
    EXPECT_TRUE(system.ends_with("FINAL\n<answer text>")) << system;
    const std::string task = messages.back()["content"];
    EXPECT_NE(task.find("<<<VANTOREL_DATA kind=user>>>\nQuestion: release plan"), std::string::npos) << task;
    EXPECT_NE(task.find("release plan: ship on Friday"), std::string::npos) << task;
}

TEST_F(AskProcessTest, AClientThatHangsUpStopsItsAskAndFreesTheModel) {
    seed_vault();
    FakeLlmServer endpoint;
    test_support::FakeReply stalled = FakeLlmServer::openai_answer("FINAL\nToo late.");
    stalled.stall_after = std::chrono::seconds(150);  // the endpoint holds its answer back
    endpoint.reply("POST", "/v1/chat/completions", stalled);
    endpoint.reply("POST", "/v1/chat/completions", FakeLlmServer::openai_answer("FINAL\nYou ship on Friday.\n"));
    DaemonProcess daemon(socket_path(), data_dir(), openai_endpoint(endpoint.base_url() + "/v1", "qwen3:8b"));
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    const auto chat_requests = [&endpoint] {
        const auto requests = endpoint.requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const auto& request) { return request.path == "/v1/chat/completions"; });
    };
    {
        test_support::Client leaving = daemon.connect();
        leaving.send(ask_line() + "\n");
        ASSERT_TRUE(test_support::eventually([&] { return chat_requests() == 1; }, std::chrono::seconds(20)));
    }

    // Its language-model job is cancelled at once, not when the endpoint gives up.
    const auto llm_job_state = [&daemon] {
        const auto jobs = daemon.connect().call(R"({"type":"jobs_list"})");
        for (const auto& job : jobs["data"]) {
            if (job["capability"] == "llm") return job["state"].get<std::string>();
        }
        return std::string();
    };
    EXPECT_TRUE(test_support::eventually([&] { return llm_job_state() == "cancelled"; }, std::chrono::seconds(10)))
        << llm_job_state();
    const auto reply = daemon.connect().call(ask_line());
    ASSERT_EQ(reply["ok"], true) << reply << daemon.error_output();
    EXPECT_EQ(reply["data"]["answer"], "You ship on Friday.");
    EXPECT_NE(daemon.error_output().find("client error: closed: the client hung up during an ask"), std::string::npos)
        << daemon.error_output();

    // A client that only ends its input still gets its answer.
    test_support::Client half_closed = daemon.connect();
    half_closed.send(ask_line() + "\n");
    half_closed.finish_sending();
    const auto answered = half_closed.read_json();
    ASSERT_TRUE(answered);
    EXPECT_EQ((*answered)["data"]["answer"], "You ship on Friday.");
}

TEST_F(AskProcessTest, WithoutAModelTheRangeIsListed) {
    seed_vault();
    DaemonProcess daemon(socket_path(), data_dir(), openai_endpoint("http://127.0.0.1:9/v1", ""));
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    const auto reply = daemon.connect().call(ask_line());
    ASSERT_EQ(reply["ok"], true) << reply;
    EXPECT_EQ(reply["data"]["model_missing"], true);
    const std::string answer = reply["data"]["answer"];
    EXPECT_TRUE(answer.starts_with("The language model is not configured.")) << answer;
    EXPECT_NE(answer.find("Remembered in this range:\n\u2022 "), std::string::npos) << answer;
    EXPECT_NE(answer.find("Wrote the release plan"), std::string::npos);

    const auto blank = daemon.connect().call(R"({"type":"ask","question":"   "})");
    EXPECT_EQ(blank["ok"], false);
    EXPECT_EQ(blank["error"], "question must not be empty");
}

}  // namespace
}  // namespace vantorel::daemon
