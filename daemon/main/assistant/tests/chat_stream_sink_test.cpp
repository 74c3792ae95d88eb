#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <asio/local/connect_pair.hpp>

#include "assistant_fixture.hpp"
#include "vantorel/daemon/assistant/chat_stream_sink.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::daemon {
namespace {

namespace event = harness::event;
using harness::CompactionNotice;
using harness::ToolCallRecord;
using protocol::JsonValue;

class StreamSinkTest : public testing::AssistantFixture {
protected:
    StreamSinkTest() : socket(io), peer(io) {
        asio::local::connect_pair(socket, peer);
        socket.non_blocking(true);
        const TurnOpening opening = TurnOpening::planned(std::nullopt, "q", 1);
        if (!run(store_turn_opening(state->vault, opening)))
            throw std::runtime_error("the turn row could not be stored");
        row.emplace(state->vault, opening.turn_row_id);
        sink.emplace(socket, *row, true);
    }

    void emit(harness::HarnessEvent e) { ASSERT_TRUE(run(sink->emit(std::move(e)))); }

    // Every line the peer has received so far.
    std::vector<JsonValue> received() {
        peer.non_blocking(true);
        std::string bytes;
        char buffer[4096];
        for (ssize_t n; (n = ::read(peer.native_handle(), buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
        std::vector<JsonValue> lines;
        for (std::size_t start = 0, end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(JsonValue::parse(bytes.substr(start, end - start)));
        }
        return lines;
    }
    std::string stored(const std::string& column) {
        auto db = test_support::open_raw_test_database(data_dir());
        return test_support::query_text(
            db, "SELECT " + column + " FROM conversation_messages WHERE id = '" + row->message_id() + "'");
    }

    ControlSocket socket;
    ControlSocket peer;
    std::optional<TurnRow> row;
    std::optional<StreamSink> sink;
};

TEST_F(StreamSinkTest, ResultsFillTheNewestPendingCallOfTheirName) {
    emit(event::ToolCall{"search_evidence", JsonValue{{"query", "a"}}});
    emit(event::ToolCall{"search_evidence", JsonValue{{"query", "b"}}});
    emit(event::ToolResult{"search_evidence", "hits for b", 10, false, 0});
    emit(event::ToolResult{"get_now", "unasked", 7, true, 3});  // streamed, left out of the log
    const std::vector<ToolCallRecord> expected = {
        {"search_evidence", JsonValue{{"query", "a"}}, std::nullopt, std::nullopt, false, 0},
        {"search_evidence", JsonValue{{"query", "b"}}, "hits for b", 10, false, 0},
    };
    EXPECT_EQ(sink->tool_log(), expected);
    const auto lines = received();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], (JsonValue{{"kind", "tool_call"}, {"name", "search_evidence"}, {"args", {{"query", "b"}}}}));
    EXPECT_EQ(
        lines[3],
        (JsonValue{{"kind", "tool_result"}, {"name", "get_now"}, {"chars", 7}, {"truncated", true}, {"dropped", 3}}));
}

TEST_F(StreamSinkTest, UsageAloneChangesTheRowWithoutWritingIt) {
    emit(event::Usage{100, 4096, 1});
    emit(event::Progress{true, 2, 50, 1});
    EXPECT_EQ(stored("usage_json"), "NULL");
    ASSERT_TRUE(run(row->write(TurnStatus::Complete)));
    EXPECT_EQ(stored("usage_json"), R"({"prompt_tokens":100,"round":1,"window_tokens":4096})");
    const auto lines = received();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].at("phase"), "thinking");
}

TEST_F(StreamSinkTest, NoticesOverTheSameRoundsGetIdsOfTheirOwn) {
    const CompactionNotice dropped{harness::kStrategyDropEarlierTurns, 0, 0, 900, 400};
    const CompactionNotice trimmed{harness::kStrategyTrimOpening, 0, 0, 400, 300};
    emit(event::Compaction{dropped});
    emit(event::Compaction{trimmed});
    emit(event::Compaction{dropped});
    EXPECT_EQ(sink->compactions(), (std::vector<CompactionNotice>{dropped, trimmed, dropped}));
    const auto lines = received();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].at("strategy"), "trim_opening");
    EXPECT_NE(lines[0].at("id"), lines[1].at("id"));
    EXPECT_NE(lines[0].at("id"), lines[2].at("id"));
}

TEST_F(StreamSinkTest, AfterTheClientHangsUpTheTurnIsStillCollected) {
    emit(event::Token{"Hel"});
    ::close(peer.release());
    emit(event::ToolCall{"get_now", JsonValue::object()});
    EXPECT_FALSE(sink->alive());
    emit(event::ToolResult{"get_now", "12:00", 5, false, 0});
    emit(event::Token{"lo"});
    ASSERT_EQ(sink->tool_log().size(), 1u);
    EXPECT_EQ(sink->tool_log()[0].result, std::optional<std::string>("12:00"));
    EXPECT_EQ(row->content(), "Hello");
}

}  // namespace
}  // namespace vantorel::daemon
