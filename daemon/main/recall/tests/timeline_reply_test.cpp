// The timeline's one-line reply against the bound of what a client reads of it, over a real vault
// and a socket pair: a listing too long for the line is refused with the error that names the
// requests that page, whether its count or its text makes it too long, and paging still lists
// every moment.
#include <asio/local/connect_pair.hpp>
#include <asio/read_until.hpp>
#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vantorel/daemon/testing/recall_fixture.hpp"
#include "vantorel/daemon/recall/timeline_reply.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::daemon {
namespace {

using nlohmann::json;

class TimelineReplyTest : public testing::RecallFixture {
protected:
    // `count` moments a second apart from `first_ms`, each with `text_bytes` of recognised text.
    void add_moments(std::int64_t first_ms, int count, int text_bytes) {
        auto db = test_support::open_raw_test_database(data_dir());
        const std::string series = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                   std::to_string(count - 1) + ") ";
        const std::string at = std::to_string(first_ms) + " + 1000 * i";
        for (const std::string& sql : {
                 std::string("INSERT OR IGNORE INTO sessions VALUES ('s', 0, NULL)"),
                 series + "INSERT INTO moments (id, session_id, captured_at_ms) SELECT printf('m%d', " + at +
                     "), 's', " + at + " FROM n",
                 series +
                     "INSERT INTO text_evidence (id, session_id, moment_id, source, text, started_at_ms, "
                     "model_version) SELECT printf('t%d', " +
                     at + "), 's', printf('m%d', " + at + "), 'ocr', substr(hex(zeroblob(" +
                     std::to_string(text_bytes) + ")), 1, " + std::to_string(text_bytes) + "), " + at +
                     ", 'v' FROM n WHERE " + std::to_string(text_bytes) + " > 0",
             }) {
            auto done = db.exec(sql.c_str());
            ASSERT_TRUE(done) << done.error().text() << "\n" << sql;
        }
    }

    // The reply line of a listing, its line feed left off, with lines bounded to `max_line_bytes`.
    std::string reply_line(store::TimelineQuery query, std::size_t max_line_bytes) {
        asio::local::stream_protocol::socket ours(io);
        asio::local::stream_protocol::socket theirs(io);
        asio::local::connect_pair(ours, theirs);
        auto written = start(write_timeline_response(ours, async_vault, std::move(query), max_line_bytes));
        std::string line;
        asio::error_code error;
        const std::size_t length = asio::read_until(theirs, asio::dynamic_buffer(line), '\n', error);
        EXPECT_FALSE(error) << error.message();
        written.get();
        line.resize(length > 0 ? length - 1 : 0);
        return line;
    }

    static constexpr std::size_t kBound = 64 * 1024;
};

TEST_F(TimelineReplyTest, AListingTooLongForTheLineIsRefusedAndPagingListsEveryMoment) {
    // Lean moments of about 250 bytes each: 600 of them take about twice the bound.
    add_moments(1'000'000, 600, 0);
    struct Case {
        const char* name;
        store::TimelineQuery query;
        bool ok;
    };
    const Case cases[] = {
        {"every moment", {}, false},
        {"every moment, without text", {.text = store::MomentText::LeftOut}, false},
        {"from a time on", {.since_ms = 1'000'000 + 1000 * 100}, false},
        {"a window that fits", {.newest = 100}, true},
        {"from a time on that fits", {.since_ms = 1'000'000 + 1000 * 550}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = reply_line(c.query, kBound);
        EXPECT_LE(line.size(), kBound);
        const json reply = json::parse(line);
        EXPECT_EQ(reply["protocol_version"], 12);
        EXPECT_EQ(reply["ok"], c.ok);
        if (c.ok) {
            EXPECT_FALSE(reply.contains("error"));
            EXPECT_TRUE(reply["data"].is_array());
        } else {
            EXPECT_EQ(reply["error"], contract::kTimelineTooLongText);
            EXPECT_EQ(reply["error_code"], "timeline_too_long");
            EXPECT_FALSE(reply.contains("data"));
        }
    }
    // Windows of 100 paged back from the end, as the application pages, list every moment once.
    std::set<std::string> listed;
    store::TimelineQuery window{.newest = 100};
    for (int page = 0; page < 7; ++page) {
        const json reply = json::parse(reply_line(window, kBound));
        ASSERT_EQ(reply["ok"], true) << reply;
        if (reply["data"].empty()) break;
        for (const json& moment : reply["data"]) listed.insert(moment["id"].get<std::string>());
        const json& oldest = reply["data"].front();
        window.before = store::TimelineKey{oldest["captured_at_ms"], oldest["id"]};
    }
    EXPECT_EQ(listed.size(), 600U);
}

// A listing whose moments fit by their count but not with their text ends as a failed reply
// before the page that would pass the bound, within the bound, never as a list taken for whole.
TEST_F(TimelineReplyTest, AListingWhoseTextPassesTheBoundEndsFailedWithinIt) {
    // A first page of lean moments fits; the next, of long texts, does not.
    add_moments(1'000'000, static_cast<int>(kTimelinePageMoments), 0);
    add_moments(2'000'000, 20, 4'000);
    struct Case {
        const char* name;
        std::int64_t since_ms;
        std::size_t bound;
        bool pages_sent;
    };
    const Case cases[] = {
        {"every moment", 0, 3 * kBound, true},
        // Nothing is sent before the long page: the plain failed reply.
        {"from the long texts on", 2'000'000, kBound, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = reply_line({.since_ms = c.since_ms}, c.bound);
        EXPECT_LE(line.size(), c.bound);
        const json reply = json::parse(line);
        EXPECT_EQ(reply["ok"], false);
        EXPECT_EQ(reply["error"], contract::kTimelineTooLongText);
        EXPECT_EQ(reply["error_code"], "timeline_too_long");
        EXPECT_EQ(reply.contains("data"), c.pages_sent);
        if (c.pages_sent) {
            EXPECT_EQ(reply["data"].size(), kTimelinePageMoments);
        }
    }
}

}  // namespace
}  // namespace vantorel::daemon
