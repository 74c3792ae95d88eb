#include <gtest/gtest.h>

#include "vantorel/recall_client/chat_stream_event.hpp"

#include <nlohmann/json.hpp>

#include "vantorel/contract/error_code.hpp"

namespace vantorel::recall_client {
namespace {

using contract::CompactionStrategy;
using contract::ProgressPhase;
using Event = ChatStreamEvent;

TEST(ChatStreamEventDecoderTest, LinesDecodeIntoEventsWithDefaults) {
    const struct {
        std::string_view line;
        std::optional<Event> expected;
    } cases[] = {
        {"", std::nullopt},
        {"\r\n", std::nullopt},
        {"   ", std::nullopt},
        {R"({"kind":"heartbeat"})", std::nullopt},
        {R"({"kind":"token"})", Event{Event::Token{""}}},
        {R"({"kind":"token","text":5})", Event{Event::Token{""}}},
        {"{\"kind\":\"token\",\"text\":\"hi\"}\r\n", Event{Event::Token{"hi"}}},
        {R"({"kind":"answer","text":"It was paid."})", Event{Event::Answer{"It was paid."}}},
        {R"({"kind":"tool_call"})", Event{Event::ToolCall{"tool", nullptr}}},
        {R"({"kind":"tool_call","name":"get_ocr","args":{"moment_id":"m1","a":[1]}})",
         Event{Event::ToolCall{"get_ocr", nlohmann::json::parse(R"({"a":[1],"moment_id":"m1"})")}}},
        {R"({"kind":"tool_call","name":7,"args":"plain"})", Event{Event::ToolCall{"tool", "plain"}}},
        {R"({"kind":"tool_result","name":"search_evidence","chars":"1200"})",
         Event{Event::ToolResult{"search_evidence", 1200, false, 0}}},
        {R"({"kind":"tool_result","chars":12.9,"truncated":true,"dropped":"-3"})",
         Event{Event::ToolResult{"tool", 12, true, 0}}},
        {R"({"kind":"progress","phase":"Thinking"})", Event{Event::Progress{ProgressPhase::Generating, 0, 0, 0}}},
        {R"({"kind":"progress","phase":"waiting","elapsed_ms":900,"round":1})",
         Event{Event::Progress{ProgressPhase::Waiting, 0, 900, 1}}},
        {R"({"kind":"progress","phase":"thinking","elapsed_ms":1500,"round":2})",
         Event{Event::Progress{ProgressPhase::Thinking, 0, 1500, 2}}},
        {R"({"kind":"compaction","from_round":3,"strategy":"shrink"})",
         Event{Event::Compaction{CompactionStrategy::PruneToolResults, 3, 3, 0, 0, "compaction-3-3"}}},
        {R"({"kind":"compaction","strategy":"trim_opening","from_round":0,"id":"compaction-trim_opening-1-0-0"})",
         Event{Event::Compaction{CompactionStrategy::TrimOpening, 0, 0, 0, 0, "compaction-trim_opening-1-0-0"}}},
        {R"({"kind":"usage","prompt_tokens":10,"window_tokens":"4096"})", Event{Event::Usage{10, 4096, 0}}},
        {R"({"kind":"usage","prompt_tokens":18446744073709551615,"round":"-1"})", Event{Event::Usage{0, 0, 0}}},
        {R"({"kind":"error"})", Event{Event::Error{"Chat failed", contract::ErrorCode::Failed}}},
        {R"({"kind":"aborted","message_id":"m","conversation_id":"c"})", Event{Event::Aborted{"m", "c"}}},
        {R"({"ok":false,"error":"language model is not available"})",
         Event{Event::Error{"language model is not available", contract::ErrorCode::Failed}}},
        {R"({"ok":false})", Event{Event::Error{"Unknown daemon error", contract::ErrorCode::Failed}}},
        {R"({"protocol_version":12,"ok":true,"data":{"kind":"done","message_id":"m","conversation_id":"c"}})",
         Event{Event::Done{"m", "c"}}},
    };
    for (const auto& [line, expected] : cases) {
        const auto decoded = ChatStreamEventDecoder::decode(line);
        ASSERT_TRUE(decoded) << line << ": " << decoded.error().description();
        EXPECT_EQ(*decoded, expected) << line;
    }
}

// A refusal is known by the code beside its text, whether a stream's error line or a failed
// envelope carries it, never by the text; a code that is missing, not a text or unknown to this
// build is a plain failure, shown and not acted on.
TEST(ChatStreamEventDecoderTest, AnErrorTakesItsKindFromTheDaemonsCode) {
    const std::string notConfigured(contract::kNotConfiguredText);
    const struct {
        std::string text;
        nlohmann::json code;
        contract::ErrorCode kind;
    } cases[] = {
        {notConfigured, "not_configured", contract::ErrorCode::NotConfigured},
        {"no model yet", "not_configured", contract::ErrorCode::NotConfigured},
        {notConfigured, nullptr, contract::ErrorCode::Failed},
        {notConfigured, "failed", contract::ErrorCode::Failed},
        {"message must not be empty", "quota_exceeded", contract::ErrorCode::Failed},
        {"message must not be empty", 2, contract::ErrorCode::Failed},
        {"", "timeline_too_long", contract::ErrorCode::TimelineTooLong},
    };
    for (const auto& [text, code, kind] : cases) {
        nlohmann::json streamed{{"kind", "error"}, {"message", text}};
        nlohmann::json refused{{"protocol_version", 12}, {"ok", false}, {"error", text}};
        if (!code.is_null()) {
            streamed["code"] = code;
            refused["error_code"] = code;
        }
        for (const auto& line : {streamed.dump(), refused.dump()}) {
            const auto decoded = ChatStreamEventDecoder::decode(line);
            ASSERT_TRUE(decoded && *decoded) << line;
            const auto* error = std::get_if<Event::Error>(&(*decoded)->event);
            ASSERT_NE(error, nullptr) << line;
            EXPECT_EQ(*error, (Event::Error{text, kind})) << line;
        }
    }
}

TEST(ChatStreamEventDecoderTest, MalformedLinesAndEnvelopesFail) {
    const struct {
        std::string_view line;
        std::string_view description;
    } cases[] = {
        {R"({"protocol_version":11,"ok":false})", "Unsupported daemon protocol 11"},
        {R"({"ok":true})", "vantoreld returned no data"},
        {R"({"ok":true,"data":null})", "vantoreld returned no data"},
        {R"({"ok":true,"data":{}})", "vantoreld returned invalid JSON"},
        {"{}", "vantoreld returned invalid JSON"},
        {"[1,2]", "vantoreld returned invalid JSON"},
    };
    for (const auto& [line, description] : cases) {
        const auto decoded = ChatStreamEventDecoder::decode(line);
        ASSERT_FALSE(decoded) << line;
        EXPECT_EQ(decoded.error().description(), description) << line;
    }
    for (const auto* line : {"not json", "42"}) {
        const auto decoded = ChatStreamEventDecoder::decode(line);
        ASSERT_FALSE(decoded) << line;
        EXPECT_TRUE(std::holds_alternative<common::JsonReadError>(decoded.error().cause())) << line;
    }
}

TEST(ChatStreamEventDecoderTest, LenientReaders) {
    const auto json = [](std::string_view text) { return nlohmann::json::parse(text); };
    const struct {
        std::string_view value;
        std::optional<std::int64_t> expected;
    } integers[] = {
        {"7", 7},
        {"-7.9", -7},
        {"true", 1},
        {R"("+12")", 12},
        {R"("-12")", -12},
        {R"("")", {}},
        {R"("1e3")", {}},
        {R"("+-1")", {}},
        {"null", {}},
        {"[]", {}},
        {"18446744073709551615", {}},
    };
    for (const auto& [value, expected] : integers) {
        const auto parsed = json(value);
        EXPECT_EQ(intValue(&parsed), expected) << value;
    }
    EXPECT_EQ(intValue(nullptr), std::nullopt);
    const struct {
        std::string_view value;
        std::string_view expected;
    } texts[] = {
        {"5", R"({"value":"5"})"},
        {R"({"moment_id":"m1","a":[1]})", R"({"a":[1],"moment_id":"m1"})"},
        {R"("{\"x\": 1}")", R"({"x": 1})"},
        {R"("plain")", R"({"value":"plain"})"},
        {"null", "{}"},
    };
    for (const auto& [value, expected] : texts) {
        const auto parsed = json(value);
        EXPECT_EQ(stringifyJSON(&parsed), expected) << value;
    }
    EXPECT_EQ(stringifyJSON(nullptr), "{}");
    EXPECT_EQ(trimmingASCIINewlines(" \r\nab c\n "), "ab c");
}

}  // namespace
}  // namespace vantorel::recall_client
