#include "vantorel/chat/chat_stream_reducer.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

namespace vantorel::chat {
namespace {

using recall_client::ChatCompactionNotice;
using recall_client::ChatProgress;
using Event = recall_client::ChatStreamEvent;

ChatStreamState fold(std::initializer_list<Event> events, ChatStreamState state = {}) {
    for (const Event& event : events) ChatStreamReducer::apply(event, state);
    return state;
}

const ChatProgress kThinking{contract::ProgressPhase::Thinking, 3, 1200, 1};
const Event kThinkingEvent{kThinking};

TEST(ChatStreamReducerTest, TextAndIdentifiersGatherUntilDone) {
    const auto state = fold({Event{Event::Started{"m1", "c1"}}, kThinkingEvent, Event{Event::Token{"Hel"}},
                             Event{Event::Token{"lo"}}, Event{Event::Done{"", ""}}});
    EXPECT_EQ(state.text, "Hello");
    EXPECT_EQ(state.messageId, "m1");
    EXPECT_EQ(state.conversationId, "c1");
    EXPECT_TRUE(state.isFinished);
    EXPECT_FALSE(state.progress);

    const auto aborted = fold({Event{Event::Started{"m1", "c1"}}, kThinkingEvent, Event{Event::Token{"Hel"}},
                               Event{Event::Aborted{"m1", "c1"}}});
    EXPECT_TRUE(aborted.isFinished);
    EXPECT_FALSE(aborted.error);
    EXPECT_EQ(aborted.text, "Hel");

    // An answer that came whole after the stream broke off replaces what the tokens showed.
    const auto replaced = fold({Event{Event::Token{"The invoice "}}, kThinkingEvent,
                                Event{Event::Answer{"It was paid."}}, Event{Event::Done{"m1", "c1"}}});
    EXPECT_EQ(replaced.text, "It was paid.");
    EXPECT_FALSE(replaced.progress);

    const auto split = fold({Event{Event::Started{"", "c1"}}, Event{Event::Done{"m2", ""}}});
    EXPECT_EQ(split.messageId, "m2");
    EXPECT_EQ(split.conversationId, "c1");
}

TEST(ChatStreamReducerTest, ResultsPairWithTheLatestOpenCallOfTheirTool) {
    const auto state = fold(
        {Event{Event::ToolCall{"get_ocr", R"({"moment_id":"a"})"}},
         Event{Event::ToolCall{"get_ocr", R"({"moment_id":"b"})"}}, Event{Event::ToolResult{"get_ocr", 10, false, 0}},
         Event{Event::ToolResult{"get_ocr", 20, true, 5}}, Event{Event::ToolResult{"get_ocr", 30, false, 0}}});
    ASSERT_EQ(state.tools.size(), 3u);
    EXPECT_EQ(state.tools[0], (ChatToolCall{"tool-0-get_ocr", "get_ocr", R"({"moment_id":"a"})", 20, true, 5}));
    EXPECT_EQ(state.tools[1], (ChatToolCall{"tool-1-get_ocr", "get_ocr", R"({"moment_id":"b"})", 10, false, 0}));
    // A result with no open call is kept as a call of its own.
    EXPECT_EQ(state.tools[2], (ChatToolCall{"tool-2-get_ocr", "get_ocr", "{}", 30, false, 0}));

    const auto orphan = fold({Event{Event::ToolResult{"list_moments", 7, false, 0}}});
    ASSERT_EQ(orphan.tools.size(), 1u);
    EXPECT_EQ(orphan.tools[0], (ChatToolCall{"tool-0-list_moments", "list_moments", "{}", 7, false, 0}));
}

TEST(ChatStreamReducerTest, ReasoningJoinsPerRoundInFirstSeenOrder) {
    const auto state = fold({Event{Event::Reasoning{"a", 1}}, Event{Event::Reasoning{"b", 2}},
                             Event{Event::Reasoning{"c", 1}}, Event{Event::Reasoning{"", 3}}});
    EXPECT_EQ(state.reasoning, (std::vector<ChatReasoningRound>{{1, "ac"}, {2, "b"}}));
}

TEST(ChatStreamReducerTest, CompactionNoticesReplaceTheirEarlierSelf) {
    using contract::CompactionStrategy;
    const ChatCompactionNotice first{CompactionStrategy::PruneToolResults, 1, 2, 900, 400, "compaction-1-2"};
    const ChatCompactionNotice second{CompactionStrategy::PruneToolResults, 1, 2, 950, 300, "compaction-1-2"};
    const ChatCompactionNotice other{CompactionStrategy::TrimOpening, 3, 3, 800, 500, "compaction-3-3"};
    const auto state = fold({Event{first}, Event{other}, Event{second}});
    EXPECT_EQ(state.compactions, (std::vector<ChatCompactionNotice>{second, other}));
}

TEST(ChatStreamReducerTest, OnlyOutputClearsProgress) {
    struct Case {
        const char* name;
        Event event;
        bool keepsProgress;
    };
    const Case cases[] = {
        {"reasoning", Event{Event::Reasoning{"x", 1}}, true},
        {"tool result", Event{Event::ToolResult{"get_ocr", 1, false, 0}}, true},
        {"usage", Event{Event::Usage{10, 100, 1}}, true},
        {"started", Event{Event::Started{"m", "c"}}, true},
        {"compaction", Event{Event::Compaction{.id = "n"}}, true},
        {"error", Event{Event::Error{"Chat failed", contract::ErrorCode::Failed}}, true},
        {"token", Event{Event::Token{"x"}}, false},
        {"tool call", Event{Event::ToolCall{"get_ocr", "{}"}}, false},
        {"done", Event{Event::Done{"", ""}}, false},
    };
    for (const Case& c : cases) {
        const auto state = fold({kThinkingEvent, c.event});
        EXPECT_EQ(state.progress.has_value(), c.keepsProgress) << c.name;
    }
}

TEST(ChatStreamReducerTest, AnErrorKeepsWhatArrivedBeforeIt) {
    const auto state = fold({kThinkingEvent, Event{Event::Usage{10, 100, 1}}, Event{Event::Token{"partial"}},
                             kThinkingEvent, Event{Event::Error{"Chat failed", contract::ErrorCode::Failed}}});
    EXPECT_EQ(state.text, "partial");
    EXPECT_EQ(state.error, recall_client::DaemonRefusal(contract::ErrorCode::Failed, "Chat failed"));
    EXPECT_TRUE(state.isFinished);
    EXPECT_EQ(state.progress, kThinking);
    EXPECT_EQ(state.usage, (recall_client::ChatContextUsage{10, 100, 1}));
}

}  // namespace
}  // namespace vantorel::chat
