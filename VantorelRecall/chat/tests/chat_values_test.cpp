#include "vantorel/chat/chat_values.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

#include "vantorel/chat/chat_transcript.hpp"
#include "vantorel/chat/chat_view_rows.hpp"

namespace vantorel::chat {
namespace {

using recall_client::ChatRole;

TEST(ChatValuesTest, LocalEchoesGetIdsOfTheirOwn) {
    const auto first = localUserMessage("hi", std::nullopt, 1234);
    const auto second = localUserMessage("hi", std::nullopt, 1234);
    EXPECT_NE(first.id, second.id);
    EXPECT_TRUE(first.id.starts_with("local-user-1234-")) << first.id;
    EXPECT_EQ(first.id.size(), std::string("local-user-1234-").size() + 36);
    EXPECT_EQ(first.id.find_first_of("abcdef", 16), std::string::npos) << "upper-case UUID";
    EXPECT_EQ(recall_client::chatRole(first), ChatRole::user);
    EXPECT_EQ(first.conversation_id, "");
    EXPECT_FALSE(first.tool_log || first.reasoning || first.status || first.usage_json);

    const std::vector<ChatToolCall> tools{{"t", "get_ocr", "{}", 3}};
    const auto reply = localAssistantMessage("answer", "c1", tools, 99);
    EXPECT_TRUE(reply.id.starts_with("local-assistant-99-"));
    EXPECT_EQ(reply.conversation_id, "c1");
    EXPECT_EQ(reply.tool_log, R"([{"args":{},"chars":3,"name":"get_ocr"}])");
}

TEST(ChatValuesTest, StoredUsageNeedsAWindow) {
    struct Case {
        std::optional<std::string> json;
        std::optional<ChatContextUsage> usage;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"nonsense", std::nullopt},
        {R"([1])", std::nullopt},
        {R"({"prompt_tokens":5,"window_tokens":0})", std::nullopt},
        {R"({"prompt_tokens":5,"window_tokens":-3})", std::nullopt},
        {R"({"prompt_tokens":5})", std::nullopt},
        {R"({"prompt_tokens":5,"window_tokens":"lots"})", std::nullopt},
        {R"({"prompt_tokens":5,"window_tokens":"8192","round":2})", ChatContextUsage{5, 8192, 2}},
        {R"({"window_tokens":100})", ChatContextUsage{0, 100, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(usage(ConversationMessage{.id = "m", .usage_json = c.json}), c.usage) << c.json.value_or("<none>");
    }
}

TEST(ChatValuesTest, MeterAndProgressTexts) {
    EXPECT_EQ(usageFraction({5, 0, 1}), 0.0);
    EXPECT_EQ(usageFraction({900, 100, 1}), 1.0);
    EXPECT_TRUE(usageIsTight({75, 100, 1}));
    EXPECT_FALSE(usageIsTight({74, 100, 1}));
    EXPECT_EQ(usageShortLabel({999, 8192, 1}), "999 / 8.2k");
    EXPECT_EQ(usageShortLabel({10'000, 128'000, 1}), "10k / 128k");
    EXPECT_EQ(usageHelpText({999, 8192, 1}), "Context used this turn: 999 of 8192 tokens");
    struct Percent {
        ChatContextUsage usage;
        int percent;
    };
    for (const Percent& c : {Percent{{749, 1000, 1}, 74}, Percent{{75, 100, 1}, 75}, Percent{{900, 100, 1}, 100},
                             Percent{{5, 0, 1}, 0}, Percent{{5, -1, 1}, 0}}) {
        EXPECT_EQ(usagePercent(c.usage), c.percent) << c.usage.promptTokens << "/" << c.usage.windowTokens;
    }

    EXPECT_EQ(progressTitle({contract::ProgressPhase::Thinking}), "Thinking");
    EXPECT_EQ(progressTitle({contract::ProgressPhase::Generating}), "Working");
    EXPECT_EQ(progressTitle({contract::ProgressPhase::Waiting}), "Waiting for the model to finish another request");
    EXPECT_EQ(progressDetail({.elapsed_ms = 3'240}), "3.2s");
    EXPECT_EQ(progressDetail({.elapsed_ms = 9'960}), "10.0s");
    EXPECT_EQ(progressDetail({.elapsed_ms = 10'500}), "11s");
    EXPECT_EQ(progressDetail({.elapsed_ms = 12'400}), "12s");
}

TEST(ChatValuesTest, ReasoningLabelsAndToolResultNotes) {
    const ChatProgress thinking{.phase = contract::ProgressPhase::Thinking, .elapsed_ms = 2'400};
    EXPECT_EQ(reasoningLabel(true, std::nullopt, 1), "Thinking");
    EXPECT_EQ(reasoningLabel(true, thinking, 1), "Thinking \u00b7 2.4s");
    EXPECT_EQ(reasoningLabel(true, ChatProgress{.elapsed_ms = 12'000}, 2), "Working \u00b7 12s");
    EXPECT_EQ(reasoningLabel(false, thinking, 0), "Thought it through");
    EXPECT_EQ(reasoningLabel(false, std::nullopt, 1), "Thought it through");
    EXPECT_EQ(reasoningLabel(false, std::nullopt, 2), "Thought it through in 2 rounds");

    EXPECT_EQ(toolResultNote({"t", "search", "{}", std::nullopt}), std::nullopt);
    EXPECT_EQ(toolResultNote({"t", "search", "{}", 1200}), "1200 characters back");
    EXPECT_EQ(toolResultNote({"t", "search", "{}", 4000, true, 312}),
              "4000 characters back \u00b7 shortened to fit, ~312 tokens left out");
}

TEST(ChatValuesTest, CompactionSummaries) {
    EXPECT_EQ(compactionSummary({.from_round = 2, .to_round = 4, .tokens_before = 12'345, .tokens_after = 4'321}),
              "Dropped 3 earlier lookups \u00b7 12k \u2192 4.3k");
    EXPECT_EQ(compactionSummary({.from_round = 5, .to_round = 5}), "Dropped 1 earlier lookup");
    EXPECT_EQ(compactionSummary({.from_round = 6, .to_round = 3}), "Dropped 1 earlier lookup");
}

TEST(ChatValuesTest, FallbackOnlyWhenTheStreamFailedBeforeAnyWork) {
    ChatStreamState failed;
    failed.isFinished = true;
    failed.error = recall_client::DaemonRefusal(contract::ErrorCode::Failed, "Chat failed");
    EXPECT_TRUE(shouldFallbackToSend(failed));
    auto withText = failed;
    withText.text = "x";
    auto withTool = failed;
    withTool.tools.push_back({"t", "get_ocr"});
    auto withReasoning = failed;
    withReasoning.reasoning.push_back({1, "r"});
    ChatStreamState finished;
    finished.isFinished = true;
    for (const auto& state : {withText, withTool, withReasoning, finished}) EXPECT_FALSE(shouldFallbackToSend(state));
}

// Why no model answered, from the chosen source and what probing its endpoint found.
TEST(ChatValuesTest, TheMissingModelsReasonNamesTheSourceItsAddressAndWhatIsMissing) {
    using recall_client::AppSettings;
    using recall_client::LlmEndpointStatus;
    using recall_client::LlmProvider;
    const auto settings = [](LlmProvider provider, std::string model, std::string baseUrl = "") {
        AppSettings out;
        out.llm_provider = provider;
        out.llm_model = std::move(model);
        out.llm_base_url = std::move(baseUrl);
        return out;
    };
    const LlmEndpointStatus closed{.reachable = false,
                                   .models = {},
                                   .recommended_model = std::nullopt,
                                   .error = "Couldn't connect to server",
                                   .default_base_url = "http://127.0.0.1:11434"};
    LlmEndpointStatus silent = closed;
    silent.error.reset();
    const LlmEndpointStatus empty{.reachable = true, .default_base_url = "http://127.0.0.1:11434"};
    LlmEndpointStatus listing = empty;
    listing.models = {{.id = "qwen3:4b", .name = "qwen3:4b"}};
    const struct {
        AppSettings settings;
        LlmEndpointStatus probe;
        std::optional<std::string> reason;
    } cases[] = {
        {settings(LlmProvider::Ollama, ""), closed,
         "Ollama at http://127.0.0.1:11434 does not answer: Couldn't connect to server"},
        {settings(LlmProvider::Ollama, "", "http://studio.local:11434"), silent,
         "Ollama at http://studio.local:11434 does not answer. Start it, or set its address in Settings \u203a AI "
         "Models."},
        {settings(LlmProvider::Ollama, ""), empty,
         "Ollama at http://127.0.0.1:11434 has no chat model. Pull one with \u201collama pull\u201d, then choose "
         "it in Settings \u203a AI Models."},
        {settings(LlmProvider::OpenAiCompatible, " ", "https://llm.example"), listing,
         "No model is chosen for the OpenAI-compatible endpoint. Choose one in Settings \u203a AI Models."},
        {settings(LlmProvider::Ollama, "llama3"), listing,
         "Ollama at http://127.0.0.1:11434 has no model \u201cllama3\u201d. Choose one it has in Settings \u203a "
         "AI Models."},
        {settings(LlmProvider::MlxLocal, ""),
         {},
         "Vantorel Local (MLX) is not part of this build: local MLX models have no runtime on Linux. Choose Ollama "
         "or an OpenAI-compatible endpoint in Settings \u203a AI Models."},
        {settings(LlmProvider::Ollama, "qwen3:4b"), listing, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(missingModelReason(c.settings, c.probe), c.reason);
}

TEST(ChatTranscriptTest, BubblesPutTheLiveReplyLast) {
    const std::vector<ConversationMessage> stored{
        {.id = "u1", .role = "user", .content = "q", .created_at_ms = 1},
        {.id = "a1",
         .role = "assistant",
         .content = "**a**",
         .tool_log = R"([{"name":"get_ocr","truncated":true}])",
         .status = "aborted",
         .created_at_ms = 2},
        {.id = "a2", .role = "assistant", .status = "streaming", .created_at_ms = 3},
        {.id = "a3", .role = "assistant", .status = "Streaming", .created_at_ms = 4},
    };
    const auto idle = ChatTranscript::bubbles(stored, nullptr, 50);
    ASSERT_EQ(idle.size(), 4u);
    EXPECT_TRUE(idle[1].wasAborted);
    EXPECT_TRUE(idle[1].hasTruncatedEvidence());
    EXPECT_FALSE(idle[0].wasAborted);

    LiveReply live;
    live.compactions.push_back({.from_round = 2, .to_round = 4, .id = "compaction-2-4"});
    const auto sending = ChatTranscript::bubbles(stored, &live, 50);
    std::vector<std::string> ids;
    for (const auto& bubble : sending) ids.push_back(bubble.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"u1", "a1", "a3", "live-compaction-2-4", "streaming"}));
    EXPECT_EQ(sending[3].role, ChatRole::compaction);
    EXPECT_EQ(sending[3].text, "Dropped 3 earlier lookups");
    EXPECT_TRUE(sending.back().isStreaming);
    EXPECT_EQ(sending.back().text, "");
    EXPECT_EQ(sending.back().createdAtMs, 50);
}

TEST(ChatTranscriptTest, OnlyAssistantTextIsReadAsMarkdown) {
    const ChatBubble user{.id = "u", .role = ChatRole::user, .text = "# not a heading"};
    EXPECT_EQ(user.markdownBlocks(),
              (std::vector<summaries::MarkdownBlock>{{summaries::MarkdownBlock::Paragraph{"# not a heading"}}}));
    const ChatBubble answer{.id = "a", .role = ChatRole::assistant, .text = "# Title"};
    ASSERT_EQ(answer.markdownBlocks().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<summaries::MarkdownBlock::Heading>(answer.markdownBlocks()[0].value));
}

TEST(ChatTranscriptTest, ABubbleShowsItsBodyForTextAStoppedReplyAndAStreamingReplyBeforeItsReasoning) {
    const std::vector<ChatReasoningRound> thinking{{.round = 1, .text = "look it up"}};
    const struct {
        const char* name;
        ChatBubble bubble;
        bool shows;
    } cases[] = {
        {"finished text", {.text = "Answer"}, true},
        {"finished, no text (tools only)", {}, false},
        {"stopped or failed before any text: its note says so", {.wasAborted = true}, true},
        {"streaming, nothing yet", {.isStreaming = true}, true},
        {"streaming reasoning", {.isStreaming = true, .reasoning = thinking}, false},
        {"streaming text after reasoning", {.text = "Ans", .isStreaming = true, .reasoning = thinking}, true},
        {"user text", {.role = ChatRole::user, .text = "Hi"}, true},
    };
    const ChatCalendar utc{*summaries::TimeZone::named("UTC"), "en_US"};
    for (const auto& c : cases) {
        EXPECT_EQ(c.bubble.showsBody(), c.shows) << c.name;
        EXPECT_EQ(ChatViewRows::bubble(c.bubble, utc).showsBody, c.shows) << c.name;
    }
}

TEST(ChatAutoScrollStateTest, FollowsUntilTheUserScrollsAway) {
    ChatAutoScrollState scroll;
    EXPECT_TRUE(scroll.measure(120, false)) << "following: new content scrolls down";
    EXPECT_FALSE(scroll.measure(0.5, false));
    EXPECT_FALSE(scroll.measure(80, true)) << "the user scrolled up";
    EXPECT_FALSE(scroll.isFollowingLatest);
    EXPECT_TRUE(scroll.showsLatestButton());
    EXPECT_FALSE(scroll.measure(200, false)) << "content grows while not following";
    EXPECT_TRUE(scroll.measure(30, true)) << "back within 40 points";
    EXPECT_TRUE(scroll.isFollowingLatest);
    EXPECT_FALSE(scroll.measure(1, false)) << "the end is in view";
    EXPECT_EQ(scroll.measure(-5, false), false);
    EXPECT_EQ(scroll.distanceFromBottom, 0.0);
}

}  // namespace
}  // namespace vantorel::chat
