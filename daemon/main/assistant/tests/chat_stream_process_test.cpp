// Chat turns through the real vantoreld against a fake language-model endpoint, over a vault the
// test filled beforehand: the stream read line by line, refusals, stopping a turn, chat_send.
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/daemon/testing/process_fixture.hpp"
#include "vantorel/daemon/testing/assistant_pack_fixture.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/fake_llm_server.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::Client;
using test_support::DaemonProcess;
using test_support::FakeLlmServer;

constexpr std::string_view kCompletions = "/v1/chat/completions";
constexpr std::chrono::seconds kStreamLimit{60};

// The stream's lines up to the first that `last` holds for, read for at most kStreamLimit. While
// the model is silent the daemon sends a progress line every 400 ms, so the client's receive
// time-out alone never ends a stream that does not finish: past the limit the test fails with
// what came, the daemon's standard error and the stacks of its threads.
template <class Last>
std::vector<json> read_until(Client& client, DaemonProcess& daemon, Last last) {
    std::vector<json> lines;
    const auto deadline = std::chrono::steady_clock::now() + kStreamLimit;
    while (auto line = client.read_json()) {
        lines.push_back(std::move(*line));
        if (last(lines.back())) break;
        if (std::chrono::steady_clock::now() < deadline) continue;
        std::string read;
        for (const auto& seen : lines) read += seen.dump() + "\n";
        ADD_FAILURE() << "the stream was still going after " << kStreamLimit.count() << " s; it sent:\n"
                      << read << "--- vantoreld's standard error:\n"
                      << daemon.error_output() << "\n--- its threads:\n"
                      << daemon.threads();
        break;
    }
    return lines;
}

class ChatStreamProcessTest : public testing::DaemonProcessTest {
protected:
    void SetUp() override {
        auto opened = test_support::open_keyring_vault(data_dir());
        store::Vault& vault = *opened;
        auto session = vault.moments().create_session(1'000);
        ASSERT_TRUE(session);
        auto moment = vault.moments().insert(session->id, 2'000, "image/jpeg", std::vector<std::uint8_t>(16, 0x5A));
        ASSERT_TRUE(moment);
        ASSERT_TRUE(vault.search_index().insert_text_evidence({.session_id = session->id,
                                                               .moment_id = moment->id,
                                                               .source = "ocr",
                                                               .text = "Invoice total for Tokyo office",
                                                               .started_at_ms = 2'000,
                                                               .model_version = "test"}));
        // A turn an earlier daemon left running, and a conversation whose rows cannot be read.
        orphaned_ = *vault.conversations().create("orphaned", 10);
        auto row = vault.conversations().append_message(orphaned_, "assistant", "", std::nullopt, 10);
        ASSERT_TRUE(vault.conversations().update_message(*row, "half", std::nullopt, std::nullopt,
                                                         std::string("streaming"), std::nullopt));
        unreadable_ = *vault.conversations().create("unreadable", 20);
        ASSERT_TRUE(vault.conversations().append_message(unreadable_, "user", "q", std::nullopt, 20));
        opened.reset();
        auto db = test_support::open_keyring_vault_database(data_dir());
        ASSERT_TRUE(
            db.exec(("UPDATE conversation_messages SET content = X'07' WHERE conversation_id = '" + unreadable_ + "'")
                        .c_str()));
    }

    std::unique_ptr<DaemonProcess> start_daemon(std::string_view provider = "openai_compatible") {
        return start_daemon(endpoint_, provider);
    }
    // `more` adds to the endpoint's variables.
    std::unique_ptr<DaemonProcess> start_daemon(const FakeLlmServer& endpoint, std::string_view provider,
                                                std::map<std::string, std::string> more = {}) {
        const std::string base = provider == "ollama" ? endpoint.base_url() : endpoint.base_url() + "/v1";
        more.insert({{"VANTOREL_LLM_PROVIDER", std::string(provider)},
                     {"VANTOREL_LLM_BASE_URL", base},
                     {"VANTOREL_LLM_CHAT_MODEL", "qwen3:8b"},
                     {"VANTOREL_LLM_API_KEY", "sk-test"}});
        auto daemon =
            std::make_unique<DaemonProcess>(socket_path(), data_dir(), DaemonProcess::Options{.environment = more});
        EXPECT_TRUE(daemon->wait_until_listening()) << daemon->error_output();
        return daemon;
    }

    static std::string stream_request(const std::optional<std::string>& conversation_id, std::string_view message) {
        json request{{"type", "chat_stream"}, {"message", message}};
        if (conversation_id) request["conversation_id"] = *conversation_id;
        return request.dump() + "\n";
    }
    // The stream's lines up to its `done`, `aborted` or `error`.
    static std::vector<json> read_stream(Client& client, DaemonProcess& daemon) {
        return read_until(client, daemon, [](const json& line) {
            const auto& kind = line["kind"];
            return kind == "done" || kind == "aborted" || kind == "error";
        });
    }
    static json history(DaemonProcess& daemon, const std::string& id) {
        return daemon.connect().call(json{{"type", "chat_history"}, {"conversation_id", id}}.dump());
    }
    // The status of the conversation's last row once it has left "streaming"; waits at most 30 s.
    // The status of the conversation's last message once it is no longer streaming; with
    // `messages`, once the conversation holds that many (a turn's first rows are stored beside
    // the model's answer, so they may come after the client has seen the stream start).
    static std::string settled_status(DaemonProcess& daemon, const std::string& id, std::size_t messages = 0) {
        std::string status;
        (void)test_support::eventually(
            [&] {
                const auto stored = history(daemon, id)["data"]["messages"];
                if (stored.size() < messages) return false;
                status = stored.back().value("status", "");
                return status != "streaming";
            },
            std::chrono::seconds(30));
        return status;
    }

    FakeLlmServer endpoint_;
    std::string orphaned_;
    std::string unreadable_;
};

TEST_F(ChatStreamProcessTest, ATurnStreamsItsStepsAndIsStored) {
    endpoint_.reply("POST", std::string(kCompletions),
                    FakeLlmServer::openai_stream({"TOOL search_evidence\n", R"(ARGS {"query":"invoice"})"}));
    endpoint_.reply("POST", std::string(kCompletions),
                    FakeLlmServer::openai_stream({"FINAL\n", "You looked at the ", "Tokyo invoice."}));
    auto daemon = start_daemon();
    EXPECT_NE(daemon->error_output().find("chat: settled 1 turn(s) orphaned by a previous run"), std::string::npos);
    EXPECT_EQ(history(*daemon, orphaned_)["data"]["messages"][0]["status"], "aborted");

    Client client = daemon->connect();
    client.send(stream_request(std::nullopt, "  What was that invoice?  "));
    const auto lines = read_stream(client, *daemon);
    ASSERT_GE(lines.size(), 4u);
    ASSERT_EQ(lines.front()["kind"], "started") << lines.front();
    const std::string conversation = lines.front()["conversation_id"];
    const std::string message = lines.front()["message_id"];
    EXPECT_EQ(lines.back(), (json{{"kind", "done"}, {"message_id", message}, {"conversation_id", conversation}}));
    std::vector<std::string> kinds;
    std::string text;
    for (const auto& line : lines) {
        const std::string kind = line["kind"];
        if (kind == "token") text += line["text"].get<std::string>();
        if (kind == "tool_call" || kind == "tool_result") kinds.push_back(kind + ":" + line["name"].get<std::string>());
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"tool_call:search_evidence", "tool_result:search_evidence"}));
    EXPECT_EQ(text, "You looked at the Tokyo invoice.");
    // The model saw the vault's text as fenced data in its second round.
    EXPECT_NE(endpoint_.requests().back().body.find("Invoice total for Tokyo office"), std::string::npos);

    // Nothing more was sent during the turn: the connection takes another request.
    EXPECT_EQ(client.call(R"({"type":"ping"})")["data"], (json{{"pong", true}}));

    const auto thread = history(*daemon, conversation);
    ASSERT_EQ(thread["ok"], true) << thread;
    EXPECT_EQ(thread["data"]["conversation"]["title"], "What was that invoice?");
    const auto rows = thread["data"]["messages"];
    ASSERT_EQ(rows.size(), 2u) << rows;
    EXPECT_EQ(rows[0]["role"], "user");
    EXPECT_EQ(rows[0]["content"], "What was that invoice?");
    EXPECT_EQ(rows[1]["id"], message);
    EXPECT_EQ(rows[1]["status"], "complete");
    EXPECT_EQ(rows[1]["content"], "You looked at the Tokyo invoice.");
    EXPECT_EQ(rows[1]["created_at_ms"].get<std::int64_t>(), rows[0]["created_at_ms"].get<std::int64_t>() + 2);
    const auto tool_log = json::parse(rows[1]["tool_log"].get<std::string>());
    ASSERT_EQ(tool_log.size(), 1u);
    EXPECT_EQ(tool_log[0]["name"], "search_evidence");
    EXPECT_NE(tool_log[0]["result"].get<std::string>().find("Tokyo"), std::string::npos);
    EXPECT_TRUE(rows[1].contains("usage_json"));
}

TEST_F(ChatStreamProcessTest, ATurnsCompactionRowsReadBackBetweenItsQuestionAndItsAnswer) {
    endpoint_.reply("POST", std::string(kCompletions), FakeLlmServer::openai_stream({"FINAL\n", "Trimmed."}));
    auto daemon = start_daemon();
    Client client = daemon->connect();
    // A task far past any window is trimmed, which the turn records as a compaction step.
    client.send(stream_request(std::nullopt, "Summarise " + std::string(400'000, 'w')));
    const auto lines = read_stream(client, *daemon);
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.back()["kind"], "done") << lines.back();
    std::size_t steps = 0;
    for (const auto& line : lines) steps += line["kind"] == "compaction";
    ASSERT_GE(steps, 1u);

    const auto rows = history(*daemon, lines.front()["conversation_id"])["data"]["messages"];
    ASSERT_EQ(rows.size(), steps + 2) << rows;
    const std::int64_t clock = rows.front()["created_at_ms"];
    EXPECT_EQ(rows.front()["role"], "user");
    for (std::size_t i = 1; i <= steps; ++i) {
        EXPECT_EQ(rows[i]["role"], "compaction") << i;
        EXPECT_EQ(rows[i]["created_at_ms"].get<std::int64_t>(), clock + 1) << i;
    }
    EXPECT_EQ(rows.back()["role"], "assistant");
    EXPECT_EQ(rows.back()["content"], "Trimmed.");
    EXPECT_EQ(rows.back()["created_at_ms"].get<std::int64_t>(), clock + 2);
}

TEST_F(ChatStreamProcessTest, RefusalsAreOneErrorLineAndStoreNothing) {
    auto daemon = start_daemon();
    const struct {
        std::optional<std::string> conversation_id;
        std::string message;
        std::string error;
    } cases[] = {
        {std::nullopt, " \t ", "message must not be empty"},
        {"no-such-conversation", "hi", "conversation `no-such-conversation` was not found"},
        // Stored messages that cannot be read end the stream with their reason, not a silent close.
        {unreadable_, "hi", ""},
    };
    for (const auto& c : cases) {
        // A connection of its own for each: input that arrives before the refused turn has quite
        // ended marks its connection for closing, however soon after the error line it is sent.
        Client client = daemon->connect();
        client.send(stream_request(c.conversation_id, c.message));
        const auto lines = read_stream(client, *daemon);
        ASSERT_EQ(lines.size(), 1u) << c.message;
        EXPECT_EQ(lines[0]["kind"], "error");
        if (!c.error.empty()) {
            EXPECT_EQ(lines[0]["message"], c.error);
        }
        EXPECT_FALSE(lines[0]["message"].get<std::string>().empty());
    }
    EXPECT_EQ(daemon->connect().call(R"({"type":"chat_list"})")["data"].size(), 2u);  // the two of the set-up
    EXPECT_TRUE(endpoint_.requests().empty());
}

TEST_F(ChatStreamProcessTest, ATurnWhoseRowsCannotBeStoredEndsWithTheReasonAndStoresNothing) {
    {
        auto db = test_support::open_keyring_vault_database(data_dir());
        ASSERT_TRUE(
            db.exec("CREATE TRIGGER refuse_turn_rows BEFORE INSERT ON conversation_messages "
                    "WHEN NEW.role = 'assistant' BEGIN SELECT RAISE(ABORT, 'disk refused the row'); END"));
    }
    test_support::FakeReply paced = FakeLlmServer::openai_stream({"FINAL\n", "Never ", "kept."});
    paced.pause_between = std::chrono::milliseconds(200);
    endpoint_.reply("POST", std::string(kCompletions), paced);
    auto daemon = start_daemon();
    Client client = daemon->connect();
    client.send(stream_request(std::nullopt, "Store this"));
    const auto lines = read_stream(client, *daemon);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front()["kind"], "started");
    EXPECT_EQ(lines.back()["kind"], "error") << lines.back();
    EXPECT_NE(lines.back()["message"].get<std::string>().find("disk refused the row"), std::string::npos)
        << lines.back();
    EXPECT_EQ(daemon->connect().call(R"({"type":"chat_list"})")["data"].size(), 2u);  // the two of the set-up
}

TEST_F(ChatStreamProcessTest, PiecesAreJoinedByteForByte) {
    // Pieces that end or begin with spaces and line feeds, one with characters of three bytes.
    test_support::FakeReply paced =
        FakeLlmServer::openai_stream({"FINAL tok1 ", "tok2", " tok3 ", "tok4\n", "\n日本 ", "語 "});
    paced.pause_between = std::chrono::milliseconds(30);
    endpoint_.reply("POST", std::string(kCompletions), paced);
    auto daemon = start_daemon();
    Client client = daemon->connect();
    client.send(stream_request(std::nullopt, "Count the tokens"));
    const auto lines = read_stream(client, *daemon);
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.back()["kind"], "done") << lines.back();
    std::string text;
    for (const auto& line : lines) {
        if (line["kind"] == "token") text += line["text"].get<std::string>();
    }
    EXPECT_EQ(text, "tok1 tok2 tok3 tok4\n\n日本 語 ");
    const auto rows = history(*daemon, lines.front()["conversation_id"])["data"]["messages"];
    EXPECT_EQ(rows.back()["status"], "complete");
    EXPECT_EQ(rows.back()["content"], "tok1 tok2 tok3 tok4\n\n日本 語");
}

// An endpoint that sends the start of an answer and then nothing, for longer than any test runs.
test_support::FakeReply stalled_stream() {
    test_support::FakeReply stalled = FakeLlmServer::openai_stream({"FINAL\n", "Still "}, test_support::SseEnd::Close);
    stalled.stall_after = std::chrono::minutes(10);
    return stalled;
}

// Reads the stream to its first token, so the turn is known to be inside the stalled stream.
void read_to_first_token(Client& client, DaemonProcess& daemon) {
    const auto lines =
        read_until(client, daemon, [](const json& line) { return line["kind"] == "token" || line["kind"] == "error"; });
    ASSERT_FALSE(lines.empty()) << "no token came";
    ASSERT_EQ(lines.back()["kind"], "token") << lines.back();
}

TEST_F(ChatStreamProcessTest, AnAbortOrAHangUpStopsAStalledTurnAndFreesTheModel) {
    endpoint_.reply("POST", std::string(kCompletions), stalled_stream());
    endpoint_.reply("POST", std::string(kCompletions), FakeLlmServer::openai_stream({"FINAL\n", "Freed."}));
    endpoint_.reply("POST", std::string(kCompletions), stalled_stream());
    endpoint_.reply("POST", std::string(kCompletions), FakeLlmServer::openai_stream({"FINAL\n", "Freed again."}));
    auto daemon = start_daemon();
    // Each wait below ends in at most the client's 20 s receive time-out, far inside the stall.
    const auto answered_at_once = [&](std::string_view message) {
        Client next = daemon->connect();
        next.send(stream_request(std::nullopt, message));
        const auto lines = read_stream(next, *daemon);
        return lines.empty() ? json() : lines.back();
    };

    Client first = daemon->connect();
    first.send(stream_request(std::nullopt, "Tell me a long story"));
    const auto started = first.read_json();
    ASSERT_TRUE(started && (*started)["kind"] == "started") << started.value_or(json());
    const std::string conversation = (*started)["conversation_id"];
    read_to_first_token(first, *daemon);

    Client second = daemon->connect();
    second.send(stream_request(conversation, "And another"));
    EXPECT_EQ(read_stream(second, *daemon).at(0)["message"], "a turn is already running on this conversation");

    const auto spaced =
        daemon->connect().call(json{{"type", "chat_abort"}, {"conversation_id", " " + conversation}}.dump());
    EXPECT_EQ(spaced["data"], (json{{"aborted", false}}));
    const auto deleted =
        daemon->connect().call(json{{"type", "chat_delete"}, {"conversation_id", conversation}}.dump());
    EXPECT_EQ(deleted["ok"], false);
    const auto aborted = daemon->connect().call(json{{"type", "chat_abort"}, {"conversation_id", conversation}}.dump());
    EXPECT_EQ(aborted["data"], (json{{"aborted", true}}));
    const auto rest = read_stream(first, *daemon);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(),
              (json{{"kind", "aborted"}, {"message_id", (*started)["message_id"]}, {"conversation_id", conversation}}));
    EXPECT_EQ(settled_status(*daemon, conversation), "aborted");
    EXPECT_EQ(answered_at_once("Is the model free?")["kind"], "done");

    // A client that hangs up inside a stalled stream stops its turn as an abort would.
    {
        Client leaving = daemon->connect();
        leaving.send(stream_request(conversation, "Once more"));
        read_to_first_token(leaving, *daemon);
    }
    EXPECT_EQ(settled_status(*daemon, conversation, 4), "aborted");
    const auto messages = history(*daemon, conversation)["data"]["messages"];
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages.back()["content"], "Still ");
    EXPECT_EQ(answered_at_once("And now?")["kind"], "done");

    // The stalled requests were given up, not left running: every job ended.
    const auto jobs = daemon->connect().call(R"({"type":"jobs_list"})")["data"];
    std::vector<std::string> states;
    for (const auto& job : jobs) {
        if (job["capability"] == "llm") states.push_back(job["state"]);
    }
    EXPECT_EQ(states, (std::vector<std::string>{"cancelled", "done", "cancelled", "done"})) << jobs;
}

TEST_F(ChatStreamProcessTest, AnAbortEndsTheTurnWhereverTheEndpointStallsAndFreesTheModel) {
    test_support::FakeReply no_headers = FakeLlmServer::openai_stream({"FINAL\n", "Late"});
    no_headers.pause_before = std::chrono::minutes(10);
    auto broken = FakeLlmServer::openai_stream({"FINAL\n", "The invoice "});
    broken.chunks.pop_back();
    test_support::FakeReply stalled_answer = FakeLlmServer::openai_answer("FINAL\nnever sent");
    stalled_answer.stall_after = std::chrono::minutes(10);
    auto ollama_stalled = FakeLlmServer::ollama_stream({"FINAL\n", "Still "});
    ollama_stalled.chunks.pop_back();
    ollama_stalled.stall_after = std::chrono::minutes(10);
    const struct {
        std::string name;
        std::string provider;
        std::vector<test_support::FakeReply> replies;
        std::size_t stalled_request;  // the chat request the endpoint stalls on, counted from 1
    } cases[] = {
        {"no headers", "openai_compatible", {no_headers}, 1},
        {"inside the stream", "openai_compatible", {stalled_stream()}, 1},
        {"the plain retry of a broken stream", "openai_compatible", {broken, stalled_answer}, 2},
        {"inside an Ollama stream", "ollama", {ollama_stalled}, 1},
    };
    for (const auto& c : cases) {
        FakeLlmServer endpoint;
        const std::string path = c.provider == "ollama" ? "/api/chat" : std::string(kCompletions);
        for (const auto& reply : c.replies) endpoint.reply("POST", path, reply);
        endpoint.reply("POST", path,
                       c.provider == "ollama" ? FakeLlmServer::ollama_stream({"FINAL\n", "Freed."})
                                              : FakeLlmServer::openai_stream({"FINAL\n", "Freed."}));
        auto daemon = start_daemon(endpoint, c.provider);
        Client client = daemon->connect();
        client.send(stream_request(std::nullopt, "Tell me a long story"));
        const auto started = client.read_json();
        ASSERT_TRUE(started && (*started)["kind"] == "started") << c.name;
        const auto chat_requests = [&] {
            std::size_t count = 0;
            for (const auto& request : endpoint.requests())
                count += request.path == kCompletions || request.path == "/api/chat";
            return count;
        };
        ASSERT_TRUE(
            test_support::eventually([&] { return chat_requests() == c.stalled_request; }, std::chrono::seconds(20)))
            << c.name;
        const auto aborted = daemon->connect().call(
            json{{"type", "chat_abort"}, {"conversation_id", (*started)["conversation_id"]}}.dump());
        EXPECT_EQ(aborted["data"], (json{{"aborted", true}})) << c.name;
        // Read within the client's 20 s receive time-out, far inside the stall.
        const auto rest = read_stream(client, *daemon);
        ASSERT_FALSE(rest.empty()) << c.name;
        EXPECT_EQ(rest.back()["kind"], "aborted") << c.name << rest.back();
        Client next = daemon->connect();
        next.send(stream_request(std::nullopt, "Is the model free?"));
        const auto lines = read_stream(next, *daemon);
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back()["kind"], "done") << c.name << lines.back();
    }
}

TEST_F(ChatStreamProcessTest, ATurnBehindAStalledAskIsToldItWaitsAndGoesOnOnceTheAskHangsUp) {
    test_support::FakeReply stalled = FakeLlmServer::openai_answer("FINAL\nnever sent");
    stalled.pause_before = std::chrono::minutes(10);
    endpoint_.reply("POST", std::string(kCompletions), stalled);
    endpoint_.reply("POST", std::string(kCompletions), FakeLlmServer::openai_stream({"FINAL\n", "Freed."}));
    auto daemon = start_daemon();
    auto asking = std::make_unique<Client>(daemon->connect());
    asking->send(R"({"type":"ask","question":"What was the invoice total?","from_ms":0,"to_ms":10000})"
                 "\n");
    ASSERT_TRUE(test_support::eventually([&] { return endpoint_.requests().size() == 1; }));

    Client next = daemon->connect();
    next.send(stream_request(std::nullopt, "Is the model free?"));
    const auto waiting = read_until(next, *daemon, [](const json& line) {
        return line["kind"] == "done" || line["kind"] == "error" ||
               (line["kind"] == "progress" && line["phase"] == "waiting");
    });
    ASSERT_FALSE(waiting.empty());
    EXPECT_EQ(waiting.back()["kind"], "progress") << waiting.back();
    EXPECT_EQ(waiting.back()["phase"], "waiting") << waiting.back();

    asking.reset();  // the Ask's client hangs up, which ends its request
    const auto lines = read_stream(next, *daemon);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["kind"], "done") << lines.back();
}

TEST_F(ChatStreamProcessTest, AnAnswerThatCameWholeIsStillStreamedAndStored) {
    // The local worker sends its reply in one final message, with no pieces before it.
    testing::install_4b_pack(root_.path() / "models");
    const auto script = root_.path() / "mlx-script.json";
    const json final_only = json::array({json{{"send", {{"kind", "final"}, {"text", "FINAL\nA whole answer."}}}}});
    std::ofstream(script) << json{{"generations", json::array({final_only})}}.dump();
    DaemonProcess daemon(socket_path(), data_dir(), fake_local_worker(script));
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();

    Client client = daemon.connect();
    client.send(stream_request(std::nullopt, "Short question"));
    const auto lines = read_stream(client, daemon);
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.back()["kind"], "done") << lines.back() << daemon.error_output();
    std::string text;
    for (const auto& line : lines) {
        if (line["kind"] == "token") text += line["text"].get<std::string>();
    }
    EXPECT_EQ(text, "A whole answer.");
    const auto rows = history(daemon, lines.front()["conversation_id"])["data"]["messages"];
    EXPECT_EQ(rows.back()["status"], "complete");
    EXPECT_EQ(rows.back()["content"], "A whole answer.");
}

TEST_F(ChatStreamProcessTest, ABrokenStreamEndsWithTheAnswerOfTheRetry) {
    const std::string whole = "The invoice was sent on Friday.";
    enum class Break { Dropped, ClosedWithoutEnd, LineOverTheBound };
    const struct {
        std::string provider;
        Break how;
        bool same_answer;
    } cases[] = {
        {"openai_compatible", Break::Dropped, true},
        {"openai_compatible", Break::LineOverTheBound, true},
        {"openai_compatible", Break::ClosedWithoutEnd, true},
        {"ollama", Break::Dropped, true},
        {"ollama", Break::LineOverTheBound, true},
        {"ollama", Break::ClosedWithoutEnd, true},
        {"openai_compatible", Break::Dropped, false},
        {"openai_compatible", Break::ClosedWithoutEnd, false},
        {"ollama", Break::Dropped, false},
    };
    for (const auto& c : cases) {
        const std::string name =
            c.provider + " " + std::to_string(static_cast<int>(c.how)) + (c.same_answer ? "" : ", another answer");
        // The stream shows the start of the answer and breaks; the queue asks again without
        // streaming and gets the whole reply, or another answer, which is then the turn's and
        // replaces what the client was shown.
        const bool ollama = c.provider == "ollama";
        test_support::FakeReply broken = ollama ? FakeLlmServer::ollama_stream({"FINAL\n", "The invoice "})
                                                : FakeLlmServer::openai_stream({"FINAL\n", "The invoice "});
        broken.chunks.pop_back();  // the end of the stream: Ollama's done line, or the [DONE] line
        if (c.how == Break::LineOverTheBound)
            broken.chunks.push_back("data: " + std::string(4 * 1024 * 1024 + 16, 'x'));
        broken.cut_off = c.how == Break::Dropped;
        const std::string retried = c.same_answer ? whole : "It was paid.";
        FakeLlmServer endpoint;
        const std::string path = ollama ? "/api/chat" : std::string(kCompletions);
        endpoint.reply("POST", path, broken);
        endpoint.reply(
            "POST", path,
            ollama ? FakeLlmServer::json_reply(
                         {{"message", {{"role", "assistant"}, {"content", "FINAL\n" + retried}}}, {"done", true}})
                   : FakeLlmServer::openai_answer("FINAL\n" + retried));
        // The retry follows at once rather than after the queue's 2 s pause.
        auto daemon = start_daemon(endpoint, c.provider, {{"VANTOREL_MODEL_RETRY_TEST_DELAY_MS", "0"}});
        Client client = daemon->connect();
        client.send(stream_request(std::nullopt, "When was the invoice sent?"));
        const auto lines = read_stream(client, *daemon);
        ASSERT_GE(lines.size(), 2u) << name;
        // What the client shows: the tokens, and an answer that replaces them.
        std::string text;
        std::size_t replaced = 0;
        for (const auto& line : lines) {
            if (line["kind"] == "token") text += line["text"].get<std::string>();
            if (line["kind"] == "answer") {
                text = line["text"].get<std::string>();
                ++replaced;
            }
        }
        EXPECT_EQ(lines.back()["kind"], "done") << name << lines.back() << daemon->error_output();
        EXPECT_EQ(text, retried) << name;
        EXPECT_EQ(replaced, c.same_answer ? 0u : 1u) << name;
        const auto rows = history(*daemon, lines.front()["conversation_id"])["data"]["messages"];
        EXPECT_EQ(rows.back()["status"], "complete") << name;
        EXPECT_EQ(rows.back()["content"], text) << name;
        // The streamed request and its plain retry, each on the provider's own path; an Ollama
        // endpoint is asked about its models too.
        std::vector<test_support::RecordedRequest> asked;
        for (const auto& request : endpoint.requests()) {
            if (request.path == kCompletions || request.path == "/api/chat") asked.push_back(request);
        }
        ASSERT_EQ(asked.size(), 2u) << name;
        EXPECT_EQ(asked.back().path, path) << name;
        EXPECT_EQ(asked.back().json()["stream"], false) << name;
    }
}

TEST_F(ChatStreamProcessTest, InputDuringATurnClosesTheConnectionAfterIt) {
    test_support::FakeReply paced = FakeLlmServer::openai_stream({"FINAL\n", "One ", "answer."});
    paced.pause_between = std::chrono::milliseconds(300);
    endpoint_.reply("POST", std::string(kCompletions), paced);
    auto daemon = start_daemon();
    for (const bool half_close : {false, true}) {
        Client client = daemon->connect();
        client.send(stream_request(std::nullopt, "Anything?"));
        if (half_close) {
            client.finish_sending();
        } else {
            ASSERT_EQ(client.read_json().value_or(json())["kind"], "started");
            client.send("{\"type\":\"ping\"}\n");  // never answered
        }
        const auto lines = read_stream(client, *daemon);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back()["kind"], "done") << half_close;
        EXPECT_TRUE(client.at_end()) << half_close;
    }
}

TEST_F(ChatStreamProcessTest, ChatSendAnswersInOneReply) {
    endpoint_.reply("POST", std::string(kCompletions), FakeLlmServer::openai_answer("FINAL\n  The Tokyo invoice.  "));
    auto daemon = start_daemon();
    const auto sent = daemon->connect().call(R"({"type":"chat_send","message":"Which invoice?"})");
    ASSERT_EQ(sent["ok"], true) << sent << daemon->error_output();
    EXPECT_EQ(sent["data"]["answer"], "The Tokyo invoice.");
    EXPECT_EQ(sent["data"]["model_missing"], false);
    EXPECT_EQ(sent["data"]["conversation"]["message_count"], 2);
    EXPECT_NE(daemon->error_output().find("chat.usage rounds=1 "), std::string::npos) << daemon->error_output();
}

}  // namespace
}  // namespace vantorel::daemon
