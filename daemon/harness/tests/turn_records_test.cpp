#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantorel/harness/turn_errors.hpp"
#include "vantorel/harness/turn_records.hpp"

namespace vantorel::harness {
namespace {

using nlohmann::json;

TEST(TurnErrorsTest, ShowTheirFixedTexts) {
    EXPECT_EQ(ModelError::unavailable().text(), "language model is not available");
    EXPECT_EQ(ModelError::failed("model returned empty output").text(), "model returned empty output");
    EXPECT_EQ(ModelError::stopped().text(), "stopped");
    EXPECT_EQ(LoopError::exhausted().text(), "agent loop exhausted");
    EXPECT_EQ(LoopError::stopped().text(), "stopped");
    EXPECT_EQ(LoopError::from_model(ModelError::stopped()), LoopError::stopped());
    const LoopError wrapped = LoopError::from_model(ModelError::unavailable());
    EXPECT_EQ(wrapped.kind(), LoopError::Kind::Model);
    EXPECT_EQ(wrapped.text(), "language model is not available");
}

TEST(ToolLogTest, WritesKeysInOrderAndLeavesOutDefaults) {
    const std::vector<ToolCallRecord> records = {
        ToolCallRecord::from_output("search", json{{"query", "caf\u00e9"}}, {"h\u00e9llo", 0, 0, false}),
        ToolCallRecord::from_output("get_ocr", json::object(), {"cut", 3, 120, true}),
        {"pending", json{{"id", 1}}, std::nullopt, std::nullopt, false, 0},
    };
    const std::string text = tool_log_json(records);
    EXPECT_EQ(text,
              "[{\"name\":\"search\",\"args\":{\"query\":\"caf\u00e9\"},\"result\":\"h\u00e9llo\",\"chars\":5},"
              "{\"name\":\"get_ocr\",\"args\":{},\"result\":\"cut\",\"chars\":3,\"truncated\":true,"
              "\"dropped_tokens\":120},"
              "{\"name\":\"pending\",\"args\":{\"id\":1}}]");
    EXPECT_EQ(read_tool_log(text), records);
}

TEST(ToolLogTest, RefusesAnArrayWithARecordMissingItsCall) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"[{\"name\":\"a\",\"args\":{},\"extra\":1}]", true},
        {"[]", true},
        {"[{\"name\":\"a\",\"args\":{}},{\"name\":\"b\"}]", false},
        {"[{\"args\":{}}]", false},
        {"{\"name\":\"a\",\"args\":{}}", false},
        {"not json", false},
    };
    for (const auto& [text, readable] : cases) EXPECT_EQ(read_tool_log(text).has_value(), readable) << text;
}

TEST(ReasoningJsonTest, WritesRoundThenTextThenSignature) {
    const std::vector<RoundReasoning> rounds = {{1, "think", std::nullopt}, {2, "more", "sig"}};
    EXPECT_EQ(reasoning_json(rounds),
              "[{\"round\":1,\"text\":\"think\"},{\"round\":2,\"text\":\"more\",\"signature\":\"sig\"}]");
}

}  // namespace
}  // namespace vantorel::harness
