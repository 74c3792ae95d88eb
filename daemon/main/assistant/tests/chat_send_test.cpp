#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/daemon/testing/minute.hpp"
#include "assistant_fixture.hpp"
#include "vantorel/contract/error_code.hpp"
#include "vantorel/daemon/assistant/chat_send.hpp"
#include "vantorel/harness/compaction_rows.hpp"
#include "vantorel/test_support/scoped_environment.hpp"

namespace vantorel::daemon {
namespace {

using protocol::JsonValue;
using protocol::Request;
using protocol::Response;

// 2025-03-14 09:50:00 UTC.
constexpr std::int64_t k0950 = 1'741'945'800'000;

store::ActivitySpan span(std::int64_t start_ms, std::int64_t end_ms, std::optional<std::string> application) {
    store::ActivitySpan s;
    s.start_ms = start_ms;
    s.end_ms = end_ms;
    s.application_name = std::move(application);
    return s;
}

class ChatSendTest : public testing::AssistantFixture {
protected:
    Response call(Request::ChatSend request) { return run(chat_send(state, std::move(request))); }
    test_support::ScopedEnvironment utc{{"TZ", "UTC"}};

    std::vector<store::ConversationMessage> messages_of(const std::string& id) {
        return *vault->conversations().messages(id);
    }
};

TEST_F(ChatSendTest, WithoutAModelTheExchangeIsStoredWithTheNotConfiguredAnswer) {
    const Response empty = call(Request::ChatSend{std::nullopt, " \n "});
    EXPECT_EQ(empty.error, std::optional<std::string>("message must not be empty"));
    EXPECT_TRUE(vault->conversations().list(10)->empty());

    const Response sent = call(Request::ChatSend{"   ", "  What did I read this morning about the launch?  "});
    ASSERT_TRUE(sent.ok) << sent.error.value_or("");
    const JsonValue& reply = *sent.data;
    EXPECT_EQ(reply.at("model_missing"), true);
    EXPECT_EQ(reply.at("answer"), contract::kNotConfiguredText);
    EXPECT_FALSE(reply.contains("tool_log"));
    EXPECT_EQ(reply.at("conversation").at("title"), "What did I read this mor");
    EXPECT_EQ(reply.at("conversation").at("message_count"), 2);

    const std::string id = reply.at("conversation").at("id");
    const auto rows = messages_of(id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, reply.at("user_message_id"));
    EXPECT_EQ(rows[0].content, "What did I read this morning about the launch?");
    EXPECT_EQ(rows[1].id, reply.at("assistant_message_id"));
    EXPECT_EQ(rows[1].created_at_ms, rows[0].created_at_ms + 1);

    EXPECT_EQ(call(Request::ChatSend{" " + id + " ", "again"}).data->at("conversation").at("message_count"), 4);
    EXPECT_EQ(call(Request::ChatSend{"no-such-conversation", "hi"}).error,
              std::optional<std::string>("conversation not found"));
}

TEST_F(ChatSendTest, RowsOfOneReplyKeepTheirOrderWithinOneMillisecond) {
    const std::string id = *vault->conversations().create("c", 5);
    const harness::CompactionNotice first{harness::kStrategyDropEarlierTurns, 0, 0, 900, 400};
    const harness::CompactionNotice second{harness::kStrategyPruneToolResults, 2, 4, 800, 300};
    const Response stored = persist_reply(*vault, {.conversation_id = id,
                                                   .message = "q",
                                                   .answer = "a",
                                                   .compactions = {first, second},
                                                   .tool_log = std::string(R"([{"name":"get_now","args":{}}])"),
                                                   .now_ms = 7,
                                                   .model_missing = false});
    ASSERT_TRUE(stored.ok) << stored.error.value_or("");
    EXPECT_EQ(stored.data->at("tool_log"), R"([{"name":"get_now","args":{}}])");
    std::vector<std::pair<std::string, std::string>> order;
    for (const auto& row : messages_of(id)) order.emplace_back(row.role, row.content);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"user", "q"},
        {"compaction", harness::compaction_line(first)},
        {"compaction", harness::compaction_line(second)},
        {"assistant", "a"},
    };
    EXPECT_EQ(order, expected);
}

TEST_F(ChatSendTest, TheSlotOverviewSharesSpansOutByTenMinuteSlots) {
    const struct {
        std::vector<store::ActivitySpan> spans;
        std::string overview;
    } cases[] = {
        {{span(k0950, k0950 + 30 * kMinute, "Safari")},
         "  09:50\u201310:00 at_ms=1741945800000 Safari 10m\n"
         "  10:00\u201310:10 at_ms=1741946400000 Safari 10m\n"
         "  10:10\u201310:20 at_ms=1741947000000 Safari 10m\n"
         "  10:20\u201310:30 at_ms=1741947600000 Safari <1m\n"},
        {{span(k0950, k0950 + 3 * kMinute, "Mail"), span(k0950, k0950 + 4 * kMinute, "Notes"),
          span(k0950, k0950 + 4 * kMinute, "Calendar")},
         "  09:50\u201310:00 at_ms=1741945800000 Calendar 4m Notes 4m Mail 3m\n"},
        {{span(k0950, k0950 + 6 * kMinute, "A"), span(k0950, k0950 + 5 * kMinute, "B"),
          span(k0950, k0950 + 4 * kMinute, "C"), span(k0950, k0950 + 3 * kMinute, "D"),
          span(k0950, k0950 + 2 * kMinute, "E"), span(k0950, k0950 + kMinute, std::nullopt)},
         "  09:50\u201310:00 at_ms=1741945800000 A 6m B 5m C 4m D 3m\n"},
        {{span(k0950, k0950 + 20'000, "Line\nbreak")}, "  09:50\u201310:00 at_ms=1741945800000 Line break <1m\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_slot_overview(c.spans, std::nullopt), c.overview);
}

TEST_F(ChatSendTest, TheSeedOfADayWithoutActivity) {
    EXPECT_EQ(build_seed(*vault, k0950),
              "now_local: 2025-03-14 09:50:00 +00:00\ntimezone: +00:00\nnow_ms: 1741945800000\n"
              "today_ms: 1741910400000\u20131741996799999\ntoday_slots:\n  (none)\n");
}

}  // namespace
}  // namespace vantorel::daemon
