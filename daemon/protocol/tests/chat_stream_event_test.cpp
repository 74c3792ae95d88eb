#include "vantorel/protocol/chat_stream_event.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vantorel::protocol {
namespace {

TEST(ChatStreamEventTest, EveryKindWritesItsKeysInFixedOrder) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    JsonValue args = JsonValue::object();
    args["query"] = "standup notes";
    args["limit"] = 5;
    const struct {
        ChatStreamEvent event;
        std::string line;
    } cases[] = {
        {{ChatStreamEvent::ToolCall{"search", args}},
         R"({"kind":"tool_call","name":"search","args":{"limit":5,"query":"standup notes"}})"},
        {{ChatStreamEvent::ToolCall{"now", JsonValue::object()}}, R"({"kind":"tool_call","name":"now","args":{}})"},
        {{ChatStreamEvent::ToolCall{"noop", JsonValue(nullptr)}}, R"({"kind":"tool_call","name":"noop","args":null})"},
        {{ChatStreamEvent::ToolResult{"search", 1200, false, 0}},
         R"({"kind":"tool_result","name":"search","chars":1200,"truncated":false,"dropped":0})"},
        {{ChatStreamEvent::Token{"line one\nline \"two\""}}, R"({"kind":"token","text":"line one\nline \"two\""})"},
        {{ChatStreamEvent::Reasoning{"hm", 2}}, R"({"kind":"reasoning","text":"hm","round":2})"},
        {{ChatStreamEvent::Usage{kMax, 32768, 1}},
         R"({"kind":"usage","prompt_tokens":18446744073709551615,"window_tokens":32768,"round":1})"},
        {{ChatStreamEvent::Progress{ProgressPhase::Thinking, 14, 2500, 3}},
         R"({"kind":"progress","phase":"thinking","reasoning_deltas":14,"elapsed_ms":2500,"round":3})"},
        {{ChatStreamEvent::Progress{ProgressPhase::Generating, 0, 0, 0}},
         R"({"kind":"progress","phase":"generating","reasoning_deltas":0,"elapsed_ms":0,"round":0})"},
        {{ChatStreamEvent::Progress{ProgressPhase::Waiting, 0, 2400, 1}},
         R"({"kind":"progress","phase":"waiting","reasoning_deltas":0,"elapsed_ms":2400,"round":1})"},
        {{ChatStreamEvent::Compaction{CompactionStrategy::PruneToolResults, 1, 4, 9000, 3000, ""}},
         R"({"kind":"compaction","strategy":"prune_tool_results","from_round":1,"to_round":4,"tokens_before":9000,"tokens_after":3000})"},
        {{ChatStreamEvent::Compaction{CompactionStrategy::DropEarlierTurns, 0, 0, 1, 0, ""}},
         R"({"kind":"compaction","strategy":"drop_earlier_turns","from_round":0,"to_round":0,"tokens_before":1,"tokens_after":0})"},
        {{ChatStreamEvent::Compaction{CompactionStrategy::TrimOpening, 0, 0, 5, 2, "compaction-trim_opening-1-0-0"}},
         R"({"kind":"compaction","strategy":"trim_opening","from_round":0,"to_round":0,"tokens_before":5,"tokens_after":2,"id":"compaction-trim_opening-1-0-0"})"},
        {{ChatStreamEvent::Started{"m1", "c1"}}, R"({"kind":"started","message_id":"m1","conversation_id":"c1"})"},
        {{ChatStreamEvent::Done{"m1", "c1"}}, R"({"kind":"done","message_id":"m1","conversation_id":"c1"})"},
        {{ChatStreamEvent::Error{"model endpoint unreachable"}},
         R"({"kind":"error","message":"model endpoint unreachable","code":"failed"})"},
        {{ChatStreamEvent::Error{"not set up", contract::ErrorCode::NotConfigured}},
         R"({"kind":"error","message":"not set up","code":"not_configured"})"},
        {{ChatStreamEvent::Aborted{"m1", "c1"}}, R"({"kind":"aborted","message_id":"m1","conversation_id":"c1"})"},
        {{ChatStreamEvent::Answer{"It was paid."}}, R"({"kind":"answer","text":"It was paid."})"},
    };
    for (const auto& c : cases) {
        const auto line = to_ndjson_line(c.event);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, c.line + "\n");
    }
}

}  // namespace
}  // namespace vantorel::protocol
