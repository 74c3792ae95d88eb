#include "vantorel/chat/chat_tool_log.hpp"

#include <gtest/gtest.h>

namespace vantorel::chat {
namespace {

ChatCalendar utc() {
    return ChatCalendar{*summaries::TimeZone::named("UTC"), "en_US"};
}

TEST(ChatToolLogTest, ReadsStoredLogsLeniently) {
    struct Case {
        std::optional<std::string> log;
        std::vector<ChatToolCall> calls;
    };
    const Case cases[] = {
        {std::nullopt, {}},
        {"", {}},
        {" \n\t", {}},
        {"[]", {}},
        {"not json", {}},
        {"42", {}},
        {R"({"name":"get_ocr","args":{"moment_id":"m1"},"chars":120,"truncated":true})",
         {{"log-0-get_ocr", "get_ocr", R"({"moment_id":"m1"})", 120, true, 0}}},
        {R"([5,{"tool":"list_memories"}])", {{"log-0-list_memories", "list_memories", "{}", std::nullopt, false, 0}}},
        {R"([{"name":"","tool":"get_ocr"},{"name":3,"tool":"get_ocr","chars":"17"}])",
         {{"log-1-get_ocr", "get_ocr", "{}", 17, false, 0}}},
        {R"([{"name":"get_moment","id":"call-7","args":"{\"a\":1}"}])",
         {{"call-7", "get_moment", R"({"a":1})", std::nullopt, false, 0}}},
        {R"([{"name":"search_evidence","args":"budget"}])",
         {{"log-0-search_evidence", "search_evidence", R"({"value":"budget"})", std::nullopt, false, 0}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChatToolLog::parse(c.log), c.calls) << c.log.value_or("<none>");
    }
}

TEST(ChatToolLogTest, WritesCompactLogsThatReadBack) {
    EXPECT_EQ(ChatToolLog::encode({}), std::nullopt);
    const std::vector<ChatToolCall> calls{
        {"tool-0-get_ocr", "get_ocr", R"({"moment_id":"m1"})", 120, true, 4},
        {"tool-1-list_moments", "list_moments", "[1,2]", std::nullopt, false, 0},
    };
    const auto log = ChatToolLog::encode(calls);
    ASSERT_TRUE(log);
    EXPECT_EQ(*log, R"([{"args":{"moment_id":"m1"},"chars":120,"name":"get_ocr","truncated":true},)"
                    R"({"args":{},"name":"list_moments"}])");
    EXPECT_EQ(ChatToolLog::parse(log),
              (std::vector<ChatToolCall>{{"log-0-get_ocr", "get_ocr", R"({"moment_id":"m1"})", 120, true, 0},
                                         {"log-1-list_moments", "list_moments", "{}", std::nullopt, false, 0}}));
}

TEST(ChatToolLogTest, ReadsReasoningRounds) {
    EXPECT_EQ(parseReasoningRounds(R"( [{"text":"a","round":2},{"text":"","round":3},{"round":1}])"),
              (std::vector<ChatReasoningRound>{{2, "a"}}));
    EXPECT_EQ(parseReasoningRounds(R"([{"text":"a","round":"4"},{"text":"b"},{"text":"c","round":"x"}])"),
              (std::vector<ChatReasoningRound>{{4, "a"}, {0, "b"}, {0, "c"}}));
    EXPECT_TRUE(parseReasoningRounds(R"([{"text":"a","round":1},5])").empty());
    EXPECT_TRUE(parseReasoningRounds(R"({"text":"a"})").empty());
    EXPECT_TRUE(parseReasoningRounds(std::nullopt).empty());
}

TEST(ChatToolSummaryTest, NamesEachToolAsTheUserWouldSayIt) {
    // 14:10 UTC on 2026-12-17 lies ten minutes into its half-hour.
    const std::int64_t at = 1'797'516'600'000;
    struct Case {
        std::string name;
        std::string args;
        std::string label;
    };
    const Case cases[] = {
        {"get_slot_card", "{\"at_ms\":" + std::to_string(at) + "}", "Looked up 14:00\u201314:30"},
        {"get_slot_card", "{\"at_ms\":\"" + std::to_string(at) + "\"}", "Looked up 14:00\u201314:30"},
        {"get_slot_card", "{}", "Looked up a half-hour card"},
        {"get_slot_card", R"({"at_ms":"soon"})", "Looked up a half-hour card"},
        {"get_slot_card", R"({"at_ms":9223372036854775000})", "Looked up a half-hour card"},
        {"list_moments", "{\"from_ms\":" + std::to_string(at) + "}", "Browsed the timeline"},
        {"list_moments", "{\"from_ms\":" + std::to_string(at) + ",\"to_ms\":" + std::to_string(at + 600'000) + "}",
         "Browsed moments from 14:10\u201314:20"},
        {"get_transcript", "{}", "Read a transcript"},
        {"list_activity", "{}", "Checked activity"},
        {"list_memories", "{}", "Read saved memories"},
        {"search_evidence", R"({"query":""})", "Searched the vault"},
        {"search_evidence", R"({"query":"budget"})", "Searched \u201cbudget\u201d"},
        {"get_moment", "{}", "Opened a moment"},
        {"get_ocr", "[]", "Read on-screen text"},
        {"get_ax_tree", "{}", "Read the interface tree"},
        {"get_weather", "{}", "Called get_weather"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChatToolSummary::headline({"id", c.name, c.args}, utc()), c.label) << c.name << " " << c.args;
    }
}

TEST(ChatToolSummaryTest, CollapsesAListIntoItsFirstCall) {
    const std::vector<ChatToolCall> three{{"a", "get_ocr"}, {"b", "get_moment"}, {"c", "get_moment"}};
    EXPECT_EQ(ChatToolSummary::collapsed({}, utc()), "Looked something up");
    EXPECT_EQ(ChatToolSummary::collapsed(std::span(three).first(1), utc()), "Read on-screen text");
    EXPECT_EQ(ChatToolSummary::collapsed(three, utc()), "Read on-screen text \u00b7 2 more");
}

TEST(ChatContextUsageTest, CompactCounts) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},         {999, "999"},    {1'000, "1.0k"}, {1'234, "1.2k"}, {9'949, "9.9k"},
        {9'999, "10.0k"}, {10'000, "10k"}, {12'345, "12k"}, {12'500, "13k"}, {-5, "-5"},
    };
    for (const auto& [count, text] : cases) EXPECT_EQ(compactTokenCount(count), text) << count;
}

}  // namespace
}  // namespace vantorel::chat
