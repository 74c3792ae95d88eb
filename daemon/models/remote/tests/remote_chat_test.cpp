// Remote chat against a fake endpoint on 127.0.0.1 speaking both wires, and the pure rules
// (lines, deltas, URLs, origins, error texts) as tables.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "vantorel/common/utf8.hpp"
#include "vantorel/models/endpoint_url.hpp"
#include "vantorel/models/remote_chat.hpp"
#include "vantorel/test_support/fake_llm_server.hpp"
#include "vantorel/test_support/run_coroutine.hpp"

namespace vantorel::models {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using nlohmann::json;
using protocol::LlmProvider;
using test_support::FakeLlmServer;
using test_support::FakeReply;
using test_support::run_coroutine;
using test_support::SseEnd;

TEST(StreamLines, SplitOnBytesAcrossChunksBeforeDecoding) {
    // "é" (C3 A9) and "日" (E6 97 A5) cut in the middle, a CR LF line and a last line without LF.
    const std::string body = "a\xC3\xA9\r\nb\xE6\x97\xA5\nno end";
    LineFolder folder;
    std::vector<std::string> lines;
    for (const auto& piece : FakeReply::split(body, {2, 3, 1, 4, 1})) {
        auto completed = folder.feed(piece);
        ASSERT_TRUE(completed.has_value());
        lines.insert(lines.end(), completed->begin(), completed->end());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"a\xC3\xA9", "b\xE6\x97\xA5"}));
    EXPECT_EQ(folder.finish(), "no end");
    EXPECT_EQ(folder.finish(), std::nullopt);

    LineFolder blank;
    ASSERT_TRUE(blank.feed("x\n \t").has_value());
    EXPECT_EQ(blank.finish(), std::nullopt);
    LineFolder invalid;
    EXPECT_EQ(invalid.feed("\xFF\n")->front(), "\xEF\xBF\xBD");
}

TEST(StreamLines, AnUnfinishedLinePastTheBoundFails) {
    LineFolder folder;
    EXPECT_FALSE(folder.feed(std::string(kMaxStreamLineBytes + 1, 'x')).has_value());
}

TEST(StreamDeltas, LinesOfBothWiresGiveTheirPiecesAndTheirEnd) {
    const StreamLine none;
    const StreamLine end{.delta = std::nullopt, .ends_stream = true};
    const auto piece = [](std::string text, bool reasoning = false) {
        return StreamLine{.delta = LineDelta{std::move(text), reasoning}, .ends_stream = false};
    };
    const struct {
        std::string line;
        StreamLine openai;
        StreamLine ollama;
    } cases[] = {
        {R"(data: {"choices":[{"delta":{"content":"Hi"}}]})", piece("Hi"), none},
        {R"(data:{"choices":[{"delta":{"content":"Hi"}}]})", piece("Hi"), none},
        {R"(data: {"choices":[{"delta":{"content":"tok3 "}}]})", piece("tok3 "), none},
        {R"(data: {"choices":[{"delta":{"content":"\n"}}]})", piece("\n"), none},
        {R"(data: {"choices":[{"delta":{"reasoning_content":"hm"}}]})", piece("hm", true), none},
        {R"(data: {"choices":[{"delta":{"reasoning":"hm"}}]})", piece("hm", true), none},
        {R"(data: {"choices":[{"delta":{"content":"","reasoning":"r"}}]})", piece("r", true), none},
        {R"(data: {"choices":[{"delta":{"content":[{"text":"a"},"b",3,{"text":1}]}}]})", piece("ab"), none},
        {R"(data: {"choices":[{"delta":{"content":"."},"finish_reason":null}]})", piece("."), none},
        {R"(data: {"choices":[{"delta":{"content":"!"},"finish_reason":"stop"}]})",
         StreamLine{.delta = LineDelta{"!", false}, .ends_stream = true}, none},
        {R"(data: {"choices":[{"delta":{"content":"caf\u00e9 \"x\""}}]})", piece("caf\xC3\xA9 \"x\""), none},
        {R"(data: {"choices":{"0":{"delta":{"content":"k"}}}})", piece("k"), none},
        {R"(data: {"id":"c","choices":[{"index":0,"delta":{"role":"assistant","content":"a"},"logprobs":null}]})",
         piece("a"), none},
        {R"(data: {"choices":[{"delta":{"content":[["x"],{"text":{"t":"y"}},{"a":{"text":"z"}}," "]}}]})", piece(" "),
         none},
        {R"(data: {"choices":[{"delta":{}},{"delta":{"content":"second"}}]})", none, none},
        {R"(data: {"choices":[{"x":{"delta":{"content":"deep"}},"finish_reason":1}]})", none, none},
        {R"(data: {"choices":[{"delta":{"content":{"text":"obj"}}}]})", none, none},
        {R"(data: {"choices":[{"delta":{"content":"a","content":"b"}}]})", none, none},
        {R"(data: {"choices":[{"delta":{"content":"a"},"finish_reason":"stop"}]} x)", none, none},
        {R"(data: {"choices":[{"delta":{"content":"a"}}]})"
         "\xFF",
         none, none},
        {"data: [DONE]", end, none},
        {"event: message", none, none},
        {": keep-alive", none, none},
        {"data: {not json", none, none},
        {"", none, none},
        {R"({"message":{"content":"Yo "},"done":false})", none, piece("Yo ")},
        {R"({"message":{"content":"","thinking":"t"}})", none, piece("t", true)},
        {R"({"message":{"content":""},"done":true})", none, end},
        {R"({"message":{"content":""},"done":"yes"})", none, none},
        {R"({"message":{"content":["a",{"text":"b"}]},"done":true})", none,
         StreamLine{.delta = LineDelta{"ab", false}, .ends_stream = true}},
        {R"({"message":{"thinking":"t","content":"c"},"x":{"done":true}})", none, piece("c")},
        {R"([{"message":{"content":"arr"}}])", none, none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(openai_sse_delta(c.line), c.openai) << c.line;
        EXPECT_EQ(ollama_chat_delta(c.line), c.ollama) << c.line;
    }
}

TEST(ChatUrls, BuildersMapEveryBaseForm) {
    const struct {
        std::string base, completions, ollama;
    } cases[] = {
        {"https://api.example.com/v1", "https://api.example.com/v1/chat/completions",
         "https://api.example.com/api/chat"},
        {" https://h/v1/chat/completions/ ", "https://h/v1/chat/completions", "https://h/v1/chat/completions/api/chat"},
        {"http://127.0.0.1:11434", "http://127.0.0.1:11434/v1/chat/completions", "http://127.0.0.1:11434/api/chat"},
        {"http://127.0.0.1:11434/v1/", "http://127.0.0.1:11434/v1/chat/completions", "http://127.0.0.1:11434/api/chat"},
        {"http://h/api/chat", "http://h/api/chat/v1/chat/completions", "http://h/api/chat"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chat_completions_url(c.base), c.completions) << c.base;
        EXPECT_EQ(ollama_chat_url(c.base), c.ollama) << c.base;
    }
}

TEST(CheckOrigin, HttpsAnywherePlainHttpOnlyOnThisComputer) {
    const std::string incomplete = " is not a full endpoint URL; include a scheme and host, such as ";
    const struct {
        std::string url;
        std::optional<std::string> refusal;
    } cases[] = {
        {"https://api.example.com/v1", std::nullopt},
        {"HTTPS://API.example.com", std::nullopt},
        {"http://localhost:11434", std::nullopt},
        {"http://LocalHost.:8080/v1", std::nullopt},
        {"http://models.localhost", std::nullopt},
        {"http://127.0.0.1:11434/", std::nullopt},
        {"http://127.9.8.7", std::nullopt},
        {"http://[::1]:8080", std::nullopt},
        {"http://user:secret@localhost/v1", std::nullopt},
        {"http://0.0.0.0:11434",
         "`0.0.0.0` needs https://; plain http is only accepted for an endpoint on this computer"},
        {"http://192.168.1.20:11434",
         "`192.168.1.20` needs https://; plain http is only accepted for an endpoint on this computer"},
        {"http://localhost@evil.example",
         "`evil.example` needs https://; plain http is only accepted for an endpoint on this computer"},
        {"http://evil.example#@localhost",
         "`evil.example` needs https://; plain http is only accepted for an endpoint on this computer"},
        {"FTP://files.example", "`ftp://` is not a supported endpoint scheme; use https://"},
        {"api.example.com/v1", "`api.example.com/v1`" + incomplete + "https://api.example.com/v1"},
        {"https://", "`https:`" + incomplete + "https://api.example.com/v1"},
        {"https:///v1", "`https:///v1`" + incomplete + "https://api.example.com/v1"},
        {"http://[::1]:8080/v1", std::nullopt},
        {"https://user:secret@", "`https://`" + incomplete + "https://api.example.com/v1"},
        {"user:secret@host/v1", "`host/v1`" + incomplete + "https://api.example.com/v1"},
    };
    for (const auto& c : cases) {
        const auto verdict = check_origin(c.url);
        if (!c.refusal) {
            EXPECT_TRUE(verdict.has_value()) << c.url << ": " << verdict.error().text();
        } else {
            ASSERT_FALSE(verdict.has_value()) << c.url;
            EXPECT_EQ(verdict.error().text(), *c.refusal) << c.url;
            EXPECT_EQ(verdict.error().kind(), EndpointErrorKind::RefusedUrl);
            EXPECT_EQ(verdict.error().text().find("secret"), std::string::npos);
        }
    }
}

TEST(CheckOrigin, OriginsCompareSchemeHostAndEffectivePort) {
    const auto a = EndpointUrl::parse("https://API.example.com/v1");
    const auto b = EndpointUrl::parse("https://api.example.com:443/other");
    const auto c = EndpointUrl::parse("https://api.example.com:8443/v1");
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(a->same_origin(*b));
    EXPECT_FALSE(a->same_origin(*c));
    EXPECT_EQ(EndpointUrl::parse("http://u:p@127.0.0.1:9/x")->display(), "http://127.0.0.1:9/x");
}

TEST(RemoteErrors, StatusesBecomeTheirMessagesWithTheBodyCut) {
    const std::string long_body = "  " + std::string(1000, 'e') + "  ";
    const auto unauthorized = remote_http_error(401, long_body, "m");
    EXPECT_EQ(unauthorized.kind(), AdapterError::Kind::ExitedUnsuccessfully);
    const std::string lead =
        "model worker exited unsuccessfully: OpenAI-compatible endpoint returned 401; check the API key. ";
    ASSERT_TRUE(unauthorized.text().starts_with(lead));
    const std::string quoted = unauthorized.text().substr(lead.size());
    EXPECT_EQ(common::count_scalars(quoted), 400u);
    EXPECT_TRUE(quoted.ends_with("e…"));

    const auto missing = remote_http_error(404, "", "qwen3:8b");
    EXPECT_EQ(missing.kind(), AdapterError::Kind::AssetMissing);
    EXPECT_EQ(missing.text(),
              "model asset is missing: model `qwen3:8b` was not found; pick an installed model in Settings. ");
    EXPECT_EQ(remote_http_error(500, "boom", "m").text(),
              "model worker exited unsuccessfully: OpenAI-compatible endpoint returned 500. boom");

    EXPECT_EQ(truncate("abc", 3), "abc");
    EXPECT_EQ(truncate("abcd", 3), "ab…");
    EXPECT_EQ(truncate("abc", 0), "…");
    EXPECT_EQ(truncate("ééé", 2), "é…");
}

// The endpoint's kind, not the hop it failed at, decides: only a time-out fails the job at once.
TEST(RemoteErrors, AnEndpointsErrorKeepsItsTextAndItsKindDecidesTheRetry) {
    const struct {
        EndpointErrorKind endpoint;
        AdapterError::Kind adapter;
        std::string shown;
    } cases[] = {
        {EndpointErrorKind::TimedOut, AdapterError::Kind::TimedOut, "said"},
        {EndpointErrorKind::Transfer, AdapterError::Kind::ExitedUnsuccessfully,
         "model worker exited unsuccessfully: said"},
        {EndpointErrorKind::RefusedUrl, AdapterError::Kind::ExitedUnsuccessfully,
         "model worker exited unsuccessfully: said"},
        {EndpointErrorKind::Reply, AdapterError::Kind::ExitedUnsuccessfully,
         "model worker exited unsuccessfully: said"},
    };
    for (const auto& c : cases) {
        const auto error = endpoint_failure(EndpointError(c.endpoint, "cause"), "said");
        EXPECT_EQ(error.kind(), c.adapter) << c.shown;
        EXPECT_EQ(error.text(), c.shown);
    }
}

TEST(RemoteReplies, AssistantContentIsTakenAsTextOrParts) {
    const struct {
        json reply;
        std::optional<std::string> content;
    } cases[] = {
        {json::parse(R"({"choices":[{"message":{"content":"  hi  "}}]})"), "hi"},
        {json::parse(R"({"choices":[{"message":{"content":[{"text":"a"},"b",{"x":1}]}}]})"), "ab"},
        {json::parse(R"({"choices":[{"message":{"content":"   "}}]})"), std::nullopt},
        {json::parse(R"({"choices":[{"message":{"content":7}}]})"), std::nullopt},
        {json::parse(R"({"choices":[]})"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(chat_message_content(c.reply), c.content) << c.reply.dump();
}

TEST(RemoteMessages, SystemFirstThenTheConversationOrThePrompt) {
    const std::vector<ChatMessage> history = {{"user", "q1"}, {"assistant", "a1"}, {"user", "q2"}};
    EXPECT_EQ(chat_messages(" p ", {}, std::nullopt), (std::vector<ChatMessage>{{"user", " p "}}));
    EXPECT_EQ(chat_messages("p", {}, std::string()), (std::vector<ChatMessage>{{"user", "p"}}));
    EXPECT_EQ(chat_messages("p", history, std::string(" s ")),
              (std::vector<ChatMessage>{{"system", " s "}, {"user", "q1"}, {"assistant", "a1"}, {"user", "q2"}}));
}

class RemoteChatTest : public ::testing::Test {
protected:
    LlmRuntimeConfig config(LlmProvider provider, std::string model = "qwen3:8b") const {
        LlmRuntimeConfig config;
        config.provider = provider;
        config.base_url = server_.base_url();
        config.chat_model = std::move(model);
        return config;
    }

    static HttpClient client(std::chrono::milliseconds total = 180s) {
        return *HttpClient::create(HttpClientOptions{.connect_timeout = 2s, .total_timeout = total});
    }

    struct Outcome {
        std::expected<std::string, AdapterError> result;
        std::vector<LlmDelta> deltas;
    };

    // Streams when `room` is given, reading every delta the job sends.
    Outcome run(LlmRuntimeConfig config, LlmInput input, std::optional<std::size_t> room = std::nullopt,
                std::optional<HttpClient> own_client = std::nullopt, Cancellation cancellation = {}) {
        HttpClient http = own_client.value_or(client_);
        auto task = [](LlmRuntimeConfig config, LlmInput input, std::optional<std::size_t> room, HttpClient http,
                       Cancellation cancellation) -> asio::awaitable<Outcome> {
            if (!room) {
                // Awaited apart (co_await_operand.hpp).
                auto result = co_await generate_remote(std::move(config), std::move(input), std::nullopt,
                                                       std::move(http), cancellation);
                co_return Outcome{std::move(result), {}};
            }
            auto [sender, receiver] = common::make_bounded_channel<LlmDelta>(*room);
            auto read_all = [](LlmDeltaReceiver receiver) -> asio::awaitable<std::vector<LlmDelta>> {
                std::vector<LlmDelta> seen;
                while (auto delta = co_await receiver.receive()) seen.push_back(std::move(*delta));
                co_return seen;
            };
            auto [result, deltas] = co_await (generate_remote(std::move(config), std::move(input), std::move(sender),
                                                              std::move(http), cancellation) &&
                                              read_all(std::move(receiver)));
            co_return Outcome{std::move(result), std::move(deltas)};
        };
        return run_coroutine(io_, task(std::move(config), std::move(input), room, std::move(http), cancellation));
    }

    static std::string texts(const std::vector<LlmDelta>& deltas, bool reasoning) {
        std::string joined;
        for (const auto& delta : deltas) {
            if (delta.reasoning == reasoning) joined += delta.text;
        }
        return joined;
    }

    FakeLlmServer server_;
    asio::io_context io_;
    // One client for the fixture's requests, so they share its connections.
    HttpClient client_ = client();
};

TEST_F(RemoteChatTest, OpenAiStreamsEveryByteOfItsPiecesUpToTheDoneMarker) {
    // Pieces that end or start with white space, line feeds and multi-byte text are joined byte
    // for byte.
    const std::vector<std::string> pieces = {"tok1 ", "tok2", " tok3 ", "tok4\n", "\n日本 ", "語 "};
    server_.reply("POST", "/v1/chat/completions", FakeLlmServer::openai_stream(pieces));
    auto cfg = config(LlmProvider::OpenAiCompatible);
    cfg.api_key.emplace("  sk-test  ");
    for (int i = 0; i < 2; ++i) {
        const auto outcome = run(cfg, LlmInput{.prompt = "hi", .system = "be brief"}, 64);
        ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error().text();
        EXPECT_EQ(*outcome.result, "tok1 tok2 tok3 tok4\n\n日本 語 ");
        EXPECT_EQ(texts(outcome.deltas, false), "tok1 tok2 tok3 tok4\n\n日本 語 ");
    }
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    // One client's requests share its connection cache.
    EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
    EXPECT_EQ(
        requests[0].body,
        R"({"messages":[{"content":"be brief","role":"system"},{"content":"hi","role":"user"}],"model":"qwen3:8b","stream":true})");
    EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer sk-test");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
}

TEST_F(RemoteChatTest, ABodyThatArrivesAtOnceKeepsEveryByteAndSendsItsFirstPieceAlone) {
    // Tens of kilobytes in one body, read in slices whose edges fall inside lines and inside
    // three-byte characters.
    std::vector<std::string> pieces;
    std::string whole;
    for (int i = 0; i < 1500; ++i) {
        pieces.push_back(std::string(i % 3 == 0 ? "日本 " : i % 3 == 1 ? "語" : " x\n") + std::to_string(i));
        whole += pieces.back();
    }
    auto reply = FakeLlmServer::openai_stream(pieces);
    reply.chunked = false;
    server_.reply("POST", "/v1/chat/completions", reply);
    const auto outcome = run(config(LlmProvider::OpenAiCompatible), LlmInput{.prompt = "hi"}, 4);
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error().text();
    EXPECT_EQ(*outcome.result, whole);
    EXPECT_EQ(texts(outcome.deltas, false), whole);
    ASSERT_GT(outcome.deltas.size(), 1u);
    EXPECT_EQ(outcome.deltas.front().text, pieces.front());
}

TEST_F(RemoteChatTest, AStreamThatEndsBeforeItsEndMarkerBrokeOff) {
    // The body ends cleanly, or the connection drops, after some pieces: both were cut off.
    auto cut = FakeLlmServer::openai_stream({"FINAL ", "The invoice "}, SseEnd::DoneMarker);
    cut.chunks.pop_back();
    cut.cut_off = true;
    auto ollama_closed = FakeLlmServer::ollama_stream({"FINAL ", "The invoice "});
    ollama_closed.chunks.pop_back();
    const struct {
        std::string name;
        LlmProvider provider;
        std::string path;
        FakeReply reply;
    } cases[] = {
        {"closed without [DONE]", LlmProvider::OpenAiCompatible, "/v1/chat/completions",
         FakeLlmServer::openai_stream({"FINAL ", "The invoice "}, SseEnd::Close)},
        {"connection dropped", LlmProvider::OpenAiCompatible, "/v1/chat/completions", cut},
        {"Ollama closed without done", LlmProvider::Ollama, "/api/chat", ollama_closed},
    };
    for (const auto& c : cases) {
        server_.reply("POST", c.path, c.reply);
        const auto outcome = run(config(c.provider), LlmInput{.prompt = "hi"}, 64);
        ASSERT_FALSE(outcome.result.has_value()) << c.name;
        EXPECT_EQ(outcome.result.error().kind(), AdapterError::Kind::ExitedUnsuccessfully) << c.name;
        EXPECT_TRUE(
            outcome.result.error().text().starts_with("model worker exited unsuccessfully: LLM stream ended early: "))
            << c.name << ": " << outcome.result.error().text();
        EXPECT_EQ(texts(outcome.deltas, false), "FINAL The invoice ") << c.name;
    }
}

TEST_F(RemoteChatTest, PiecesThatArriveTogetherComeAsOneDeltaPerRunOfAKindAfterTheFirstPiece) {
    std::string body;
    for (const auto& [field, text] : {std::pair{"content", "Hel"},
                                      {"content", "lo"},
                                      {"reasoning_content", "hm"},
                                      {"content", ""},
                                      {"content", " you"}}) {
        body += "data: " + json{{"choices", {{{"delta", {{field, text}}}}}}}.dump() + "\n\n";
    }
    body += "data: [DONE]\n\n";
    server_.reply("POST", "/v1/chat/completions",
                  FakeReply{.content_type = "text/event-stream", .chunks = {body}, .chunked = true});
    const auto outcome = run(config(LlmProvider::OpenAiCompatible), LlmInput{.prompt = "hi"}, 64);
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error().text();
    EXPECT_EQ(*outcome.result, "Hello you");
    // The stream's first piece goes on alone, before the lines that came with it are read.
    const std::vector<std::pair<std::string, bool>> expected = {
        {"Hel", false}, {"lo", false}, {"hm", true}, {" you", false}};
    std::vector<std::pair<std::string, bool>> seen;
    for (const auto& delta : outcome.deltas) seen.emplace_back(delta.text, delta.reasoning);
    EXPECT_EQ(seen, expected);
}

TEST_F(RemoteChatTest, StreamsSplitInsideCharactersWithCrLfAndNoFinalLineFeed) {
    std::string body = FakeLlmServer::openai_stream_body({"日本", "語"}, SseEnd::DoneMarker);
    for (auto at = body.find("\n\n"); at != std::string::npos; at = body.find("\n\n", at + 4))
        body.replace(at, 2, "\r\n\r\n");
    body.resize(body.size() - 4);  // the last event ends without its line feeds
    FakeReply reply{.content_type = "text/event-stream", .chunked = true, .pause_between = 5ms};
    const auto cut = body.find("\xE6\x97\xA5") + 1;
    reply.chunks = FakeReply::split(body, {cut, 2, 7});
    server_.reply("POST", "/v1/chat/completions", reply);
    const auto outcome = run(config(LlmProvider::OpenAiCompatible), LlmInput{.prompt = "hi"}, 64);
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error().text();
    EXPECT_EQ(*outcome.result, "日本語");
}

TEST_F(RemoteChatTest, OllamaIsAskedOnItsOwnPathWithTheContextWindowAndNoKey) {
    server_.reply("POST", "/api/chat", FakeLlmServer::ollama_stream({"thinking…"}, "thinking"));
    server_.reply("POST", "/api/chat", FakeLlmServer::ollama_stream({" Answer", " here "}));
    server_.reply(
        "POST", "/api/chat",
        FakeLlmServer::json_reply(
            {{"model", "m"}, {"message", {{"role", "assistant"}, {"content", "  Whole answer  "}}}, {"done", true}}));
    server_.reply("POST", "/api/chat",
                  FakeLlmServer::json_reply({{"model", "m"}, {"message", {{"role", "assistant"}}}, {"done", true}}));
    auto cfg = config(LlmProvider::Ollama);
    cfg.base_url = server_.base_url() + "/v1/";
    cfg.context_tokens = 8192;
    cfg.api_key.emplace("sk-never-sent");

    // Reasoning alone is delivered but is no answer.
    const auto reasoning_only = run(cfg, LlmInput{.prompt = "hi"}, 64);
    ASSERT_FALSE(reasoning_only.result.has_value());
    EXPECT_EQ(reasoning_only.result.error().text(),
              "model worker returned invalid output: streamed chat response had no assistant text");
    EXPECT_EQ(texts(reasoning_only.deltas, true), "thinking…");

    const auto answered = run(cfg, LlmInput{.prompt = "hi"}, 64);
    ASSERT_TRUE(answered.result.has_value());
    EXPECT_EQ(*answered.result, " Answer here ");
    const auto request = server_.requests().back();
    EXPECT_EQ(request.path, "/api/chat");
    EXPECT_EQ(request.json()["options"], (nlohmann::json{{"num_ctx", 8192}}));
    EXPECT_EQ(request.headers.count("authorization"), 0u);

    // Without a channel (the queue's retry of a broken stream) Ollama gets its own plain request.
    const auto plain = run(cfg, LlmInput{.prompt = "hi"});
    ASSERT_TRUE(plain.result.has_value()) << plain.result.error().text();
    EXPECT_EQ(*plain.result, "Whole answer");
    const auto asked = server_.requests().back();
    EXPECT_EQ(asked.path, "/api/chat");
    EXPECT_EQ(asked.json()["stream"], false);
    EXPECT_EQ(asked.json()["options"], (nlohmann::json{{"num_ctx", 8192}}));
    EXPECT_EQ(asked.headers.count("authorization"), 0u);
    const auto empty = run(cfg, LlmInput{.prompt = "hi"});
    ASSERT_FALSE(empty.result.has_value());
    EXPECT_EQ(empty.result.error().text(),
              "model worker returned invalid output: Ollama response had no assistant text");
}

TEST_F(RemoteChatTest, AStreamSendsTheConversationAndARequestWithoutAChannelTheRenderedTranscript) {
    server_.reply("POST", "/v1/chat/completions", FakeLlmServer::openai_stream({"one"}));
    server_.reply("POST", "/v1/chat/completions", FakeLlmServer::openai_answer("  two  "));
    const LlmInput input{.prompt = "flattened transcript",
                         .system = "sys",
                         .messages = {{"user", "q1"}, {"assistant", "a1"}, {"user", "q2"}}};
    const auto streamed = run(config(LlmProvider::OpenAiCompatible), input, 64);
    const auto retried = run(config(LlmProvider::OpenAiCompatible), input);
    ASSERT_TRUE(streamed.result && retried.result);
    EXPECT_EQ(*retried.result, "two");
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto as_json = [](const std::vector<ChatMessage>& messages) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& m : messages) list.push_back({{"content", m.content}, {"role", m.role}});
        return list;
    };
    EXPECT_EQ(requests[0].json()["messages"],
              as_json({{"system", "sys"}, {"user", "q1"}, {"assistant", "a1"}, {"user", "q2"}}));
    EXPECT_EQ(requests[1].json()["messages"], as_json({{"system", "sys"}, {"user", "flattened transcript"}}));
    EXPECT_EQ(requests[1].json()["stream"], false);
}

TEST_F(RemoteChatTest, FailuresBecomeTheirAdapterErrors) {
    server_.reply("POST", "/v1/chat/completions", FakeLlmServer::text(std::string(2000, 'x'), 401));
    server_.reply("POST", "/v1/chat/completions", FakeLlmServer::text("no such model " + std::string(900, 'y'), 404));
    server_.reply("POST", "/v1/chat/completions",
                  FakeReply{.status = 302,
                            .content_type = "text/plain",
                            .chunks = {"moved"},
                            .headers = {{"Location", server_.base_url() + "/elsewhere"}}});
    server_.reply("POST", "/v1/chat/completions", FakeLlmServer::text("{not json", 200));
    server_.reply("POST", "/v1/chat/completions", FakeLlmServer::json_reply({{"choices", nlohmann::json::array()}}));
    const auto cfg = config(LlmProvider::OpenAiCompatible);
    const LlmInput input{.prompt = "hi"};

    const auto unauthorized = run(cfg, input);
    ASSERT_FALSE(unauthorized.result.has_value());
    EXPECT_EQ(unauthorized.result.error().kind(), AdapterError::Kind::ExitedUnsuccessfully);
    EXPECT_TRUE(unauthorized.result.error().text().ends_with(std::string(399, 'x') + "…"));

    const auto missing = run(cfg, input, 64);
    ASSERT_FALSE(missing.result.has_value());
    EXPECT_EQ(missing.result.error().kind(), AdapterError::Kind::AssetMissing);
    EXPECT_NE(missing.result.error().text().find("model `qwen3:8b` was not found"), std::string::npos);

    const auto redirected = run(cfg, input);
    ASSERT_FALSE(redirected.result.has_value());
    EXPECT_EQ(redirected.result.error().text(),
              "model worker exited unsuccessfully: OpenAI-compatible endpoint returned 302. moved");

    const auto not_json = run(cfg, input);
    ASSERT_FALSE(not_json.result.has_value());
    EXPECT_TRUE(
        not_json.result.error().text().starts_with("model worker returned invalid output: LLM returned non-JSON: "));

    const auto no_text = run(cfg, input);
    ASSERT_FALSE(no_text.result.has_value());
    EXPECT_EQ(no_text.result.error().text(),
              "model worker returned invalid output: OpenAI-compatible response had no assistant text");

    // The redirect was not followed.
    for (const auto& request : server_.requests()) EXPECT_EQ(request.path, "/v1/chat/completions");

    const auto empty_model = run(config(LlmProvider::OpenAiCompatible, "  "), input);
    ASSERT_FALSE(empty_model.result.has_value());
    EXPECT_EQ(empty_model.result.error().text(),
              "model asset is missing: no remote LLM model is configured; pick one in Settings");
}

TEST_F(RemoteChatTest, UnreachableEndpointsAreNamedWithoutTheirCredentials) {
    auto cfg = config(LlmProvider::OpenAiCompatible);
    cfg.base_url = "http://someone:hunter2@127.0.0.1:1/v1";
    const auto outcome = run(cfg, LlmInput{.prompt = "hi"}, 64);
    ASSERT_FALSE(outcome.result.has_value());
    const std::string text = outcome.result.error().text();
    EXPECT_TRUE(text.starts_with(
        "model worker exited unsuccessfully: could not reach http://127.0.0.1:1/v1/chat/completions: "))
        << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("someone"), std::string::npos);
}

TEST_F(RemoteChatTest, LocalhostNamesArePinnedToLoopback) {
    server_.reply("POST", "/v1/chat/completions", FakeLlmServer::openai_answer("pinned"));
    auto cfg = config(LlmProvider::OpenAiCompatible);
    cfg.base_url = "http://models.localhost:" + std::to_string(server_.port());
    const auto outcome = run(cfg, LlmInput{.prompt = "hi"});
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error().text();
    EXPECT_EQ(*outcome.result, "pinned");
}

// A stalled endpoint is ended by the time-out, as a time-out, which the queue does not retry:
// inside a stream, before the headers of a plain request, and inside its body.
TEST_F(RemoteChatTest, AStallPastTheTimeOutEndsTheRequestAsATimeOut) {
    auto stalled = FakeLlmServer::openai_stream({"partial"}, SseEnd::Close);
    stalled.stall_after = 10s;
    server_.reply("POST", "/v1/chat/completions", stalled);
    const auto streamed = run(config(LlmProvider::OpenAiCompatible), LlmInput{.prompt = "hi"}, 64, client(700ms));
    ASSERT_FALSE(streamed.result.has_value());
    EXPECT_EQ(streamed.result.error().kind(), AdapterError::Kind::TimedOut);
    EXPECT_TRUE(streamed.result.error().text().starts_with("LLM stream ended early: "))
        << streamed.result.error().text();
    EXPECT_EQ(texts(streamed.deltas, false), "partial");

    FakeLlmServer silent;
    auto no_headers = FakeLlmServer::openai_answer("late");
    no_headers.pause_before = 10s;
    silent.reply("POST", "/v1/chat/completions", no_headers);
    auto cfg = config(LlmProvider::OpenAiCompatible);
    cfg.base_url = silent.base_url();
    const auto plain = run(cfg, LlmInput{.prompt = "hi"}, std::nullopt, client(700ms));
    ASSERT_FALSE(plain.result.has_value());
    EXPECT_EQ(plain.result.error().kind(), AdapterError::Kind::TimedOut);
    EXPECT_TRUE(
        plain.result.error().text().starts_with("could not reach " + silent.base_url() + "/v1/chat/completions: "))
        << plain.result.error().text();
    EXPECT_EQ(plain.result.error().retry_class(), RetryClass::FailNow);
}

// Cancels `cancellation` once the fake has received `count` requests.
asio::awaitable<void> cancel_after_requests(const FakeLlmServer& server, std::size_t count, Cancellation cancellation) {
    asio::steady_timer tick(co_await asio::this_coro::executor);
    while (server.requests().size() < count) {
        tick.expires_after(5ms);
        co_await tick.async_wait(asio::use_awaitable);
    }
    tick.expires_after(50ms);
    co_await tick.async_wait(asio::use_awaitable);
    cancellation.cancel();
}

TEST_F(RemoteChatTest, CancellationEndsAWaitForTheNetworkOrForAStalledListener) {
    auto stalled = FakeLlmServer::openai_stream({"a", "b", "c"}, SseEnd::Close);
    stalled.stall_after = 30s;
    server_.reply("POST", "/v1/chat/completions", stalled);

    // The listener never reads: its channel holds one delta and the next send waits.
    auto task = [this](HttpClient http) -> asio::awaitable<std::expected<std::string, AdapterError>> {
        Cancellation cancellation;
        const LlmInput input{.prompt = "hi"};
        auto [sender, receiver] = common::make_bounded_channel<LlmDelta>(1);
        auto result = co_await (generate_remote(config(LlmProvider::OpenAiCompatible), input, std::move(sender),
                                                std::move(http), cancellation) &&
                                cancel_after_requests(server_, 1, cancellation));
        co_return result;
    };
    const auto started = std::chrono::steady_clock::now();
    const auto listener_stalled = run_coroutine(io_, task(client_));
    ASSERT_FALSE(listener_stalled.has_value());
    EXPECT_EQ(listener_stalled.error().kind(), AdapterError::Kind::Cancelled);

    // No listener: the job waits for the stalled network.
    Cancellation cancellation;
    auto network = [this](Cancellation cancellation) -> asio::awaitable<std::expected<std::string, AdapterError>> {
        const LlmInput input{.prompt = "hi"};
        auto result = co_await (
            generate_remote(config(LlmProvider::OpenAiCompatible), input, std::nullopt, client(), cancellation) &&
            cancel_after_requests(server_, 2, cancellation));
        co_return result;
    };
    const auto network_stalled = run_coroutine(io_, network(cancellation));
    ASSERT_FALSE(network_stalled.has_value());
    EXPECT_EQ(network_stalled.error().kind(), AdapterError::Kind::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

}  // namespace
}  // namespace vantorel::models
