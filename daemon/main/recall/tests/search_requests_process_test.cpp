// Search, memories and activity requests answered by the real vantoreld over a vault that the
// test filled beforehand.
#include <algorithm>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "vantorel/daemon/testing/process_fixture.hpp"
#include "vantorel/common/hex.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/store/search/match_query.hpp"
#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/timeline_seed.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::daemon {
namespace {

using nlohmann::json;

// A moment of one session captured at `at_ms` with `text` as its screen text; returns its id.
std::string add_screen_text(store::Vault& vault, const std::string& session_id, std::int64_t at_ms, std::string text) {
    auto moment = vault.moments().insert(session_id, at_ms, "image/jpeg", std::vector<std::uint8_t>(16, 0x5A));
    if (!moment) throw std::runtime_error(moment.error().text());
    auto evidence = vault.search_index().insert_text_evidence({.session_id = session_id,
                                                               .moment_id = moment->id,
                                                               .source = "ocr",
                                                               .text = std::move(text),
                                                               .started_at_ms = at_ms,
                                                               .model_version = "test"});
    if (!evidence) throw std::runtime_error(evidence.error().text());
    return moment->id;
}

class SearchRequestsTest : public testing::DaemonProcessTest {
protected:
    void SetUp() override {
        const auto opened = test_support::open_keyring_vault(data_dir());
        store::Vault& vault = *opened;
        auto session = vault.moments().create_session(1'000);
        ASSERT_TRUE(session);
        auto add = [&](std::int64_t at_ms, std::string text) {
            moment_ids_.push_back(add_screen_text(vault, session->id, at_ms, std::move(text)));
        };
        add(2'000, "Invoice total for Tokyo office");
        add(3'000, "東京オフィスの請求書");
        add(4'000, "Weekly notes 会议记录 draft");
        ASSERT_TRUE(vault.memories().insert({.id = "m1",
                                             .start_ms = 2'000,
                                             .end_ms = 3'500,
                                             .moment_id = moment_ids_[0],
                                             .application_name = "Mail",
                                             .summary = "Used Mail on Inbox.",
                                             .fingerprint = "0011223344556677"}));
    }

    static std::vector<std::string> texts(const json& reply) {
        std::vector<std::string> out;
        for (const auto& hit : reply["data"]) out.push_back(hit["text"].get<std::string>());
        return out;
    }

    std::vector<std::string> moment_ids_;
};

TEST_F(SearchRequestsTest, SearchMemoriesAndSpansAnswerThroughTheSocket) {
    test_support::DaemonProcess daemon(socket_path(), data_dir());
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    auto client = daemon.connect();

    const auto english = client.call(R"({"type":"search","query":"invoice","limit":10})");
    ASSERT_EQ(english["ok"], true) << english;
    EXPECT_EQ(texts(english), std::vector<std::string>{"Invoice total for Tokyo office"});
    EXPECT_EQ(english["data"][0]["moment_id"], moment_ids_[0]);
    EXPECT_EQ(english["data"][0]["source"], "ocr");
    EXPECT_GT(english["data"][0]["score"].get<double>(), 0.0);

    const auto chinese = client.call(R"({"type":"search","query":"請求","limit":10})");
    EXPECT_EQ(texts(chinese), std::vector<std::string>{"東京オフィスの請求書"}) << chinese;

    const auto mixed = client.call(R"({"type":"search","query":"会议 notes","limit":10})");
    EXPECT_EQ(texts(mixed), std::vector<std::string>{"Weekly notes 会议记录 draft"}) << mixed;
    const auto either = client.call(R"({"type":"search","query":"東京","limit":10})");
    EXPECT_EQ(texts(either), std::vector<std::string>{"東京オフィスの請求書"}) << either;

    const auto in_range = client.call(R"({"type":"search","query":"invoice","limit":0,"from_ms":3500,"to_ms":1000})");
    EXPECT_EQ(texts(in_range).size(), 1U) << in_range;
    const auto out_of_range =
        client.call(R"({"type":"search","query":"invoice","limit":5,"from_ms":2500,"to_ms":9000})");
    EXPECT_EQ(out_of_range["data"], json::array()) << out_of_range;
    const auto none = client.call(R"({"type":"search","query":"  ;; ","limit":5})");
    EXPECT_EQ(none["data"], json::array()) << none;

    const auto memories = client.call(R"({"type":"memories_list","from_ms":3000,"to_ms":9000,"limit":0})");
    ASSERT_EQ(memories["ok"], true) << memories;
    ASSERT_EQ(memories["data"].size(), 1U) << memories;
    EXPECT_EQ(memories["data"][0]["summary"], "Used Mail on Inbox.");
    EXPECT_EQ(memories["data"][0]["application_name"], "Mail");

    const auto spans = client.call(R"({"type":"activity_spans","from_ms":0,"to_ms":9000,"limit":10})");
    ASSERT_EQ(spans["ok"], true) << spans;
    ASSERT_EQ(spans["data"].size(), 1U) << spans;
    EXPECT_EQ(spans["data"][0]["start_ms"], 2'000);
    EXPECT_EQ(spans["data"][0]["end_ms"], 4'000);
    EXPECT_EQ(spans["data"][0]["moment_ids"].size(), 3U);
}

// Searches as users type them, over a vault whose best matches of a word lie outside the range
// asked about; each answer is checked against the sqlcipher shell's own read of the vault.
class SearchAsTypedTest : public testing::DaemonProcessTest {
protected:
    void SetUp() override {
        const auto vault = test_support::open_keyring_vault(data_dir());
        const auto session = vault->moments().create_session(1'000);
        ASSERT_TRUE(session);
        const std::string& id = session->id;
        // Short texts rank above the long one of the same word.
        for (std::int64_t at = 10'000; at < 18'000; at += 1'000) add_screen_text(*vault, id, at, "Invoice");
        add_screen_text(*vault, id, 50'000, "Invoice sent to the client on Friday afternoon after the call");
        add_screen_text(*vault, id, 60'000, "The quick brown fox");
    }

    // The capture times of the evidence the sqlcipher shell finds for a match expression in a
    // range, newest first.
    std::vector<std::int64_t> shell_times(const std::string& expression, std::int64_t from_ms, std::int64_t to_ms) {
        test_support::ChildProcess shell("sqlcipher", {"-bail", (data_dir() / store::kDatabaseFileName).string()});
        {
            const auto key = test_support::keyring_vault_database_key();
            const common::SecureString hex = common::hex_encode_secure(key.span());
            common::SecureString line(std::string("PRAGMA key = \"x'") + std::string(hex.view()) + "'\";\n");
            shell.write(line.view());
        }
        std::string sql =
            "SELECT te.started_at_ms FROM evidence_fts JOIN text_evidence te ON te.id = "
            "evidence_fts.evidence_id WHERE evidence_fts MATCH ";
        test_support::append_sql_text(sql, expression);
        sql += " AND te.started_at_ms BETWEEN " + std::to_string(from_ms) + " AND " + std::to_string(to_ms) +
               " ORDER BY te.started_at_ms DESC;\n";
        shell.write(sql);
        shell.close_stdin();
        std::vector<std::int64_t> times;
        std::istringstream rows(shell.read_rest_of_stdout());
        for (std::string row; std::getline(rows, row);) {
            if (row != "ok") times.push_back(std::stoll(row));
        }
        EXPECT_TRUE(shell.wait().exited);
        return times;
    }

    static std::vector<std::int64_t> times(const json& reply) {
        std::vector<std::int64_t> out;
        for (const auto& hit : reply["data"]) out.push_back(hit["captured_at_ms"].get<std::int64_t>());
        std::ranges::sort(out, std::greater{});
        return out;
    }
};

TEST_F(SearchAsTypedTest, ARangeIsSearchedInWhateverRanksBestOutsideIt) {
    test_support::DaemonProcess daemon(socket_path(), data_dir());
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    auto client = daemon.connect();

    struct Case {
        std::int64_t from_ms;
        std::int64_t to_ms;
    };
    for (const Case& c : {Case{40'000, 70'000}, Case{70'000, 40'000}, Case{20'000, 30'000}, Case{12'000, 50'000}}) {
        const json request = {
            {"type", "search"}, {"query", "invoice"}, {"limit", 5}, {"from_ms", c.from_ms}, {"to_ms", c.to_ms}};
        const auto reply = client.call(request.dump());
        ASSERT_EQ(reply["ok"], true) << reply;
        auto expected = shell_times("\"invoice\"", std::min(c.from_ms, c.to_ms), std::max(c.from_ms, c.to_ms));
        if (expected.size() > 5) {
            // The five best: the short texts, newest first, before the long one.
            expected.erase(std::ranges::find(expected, 50'000));
            expected.resize(5);
        }
        EXPECT_EQ(times(reply), expected) << request;
    }
    // The best hits first within the range too.
    const auto ranged = client.call(R"({"type":"search","query":"invoice","limit":9,"from_ms":12000,"to_ms":50000})");
    ASSERT_EQ(ranged["data"].size(), 7U) << ranged;
    EXPECT_EQ(ranged["data"][0]["captured_at_ms"], 17'000);
    EXPECT_EQ(ranged["data"][6]["captured_at_ms"], 50'000);
}

TEST_F(SearchAsTypedTest, StrayPunctuationAndOverlongQueriesAnswerAsUsersExpect) {
    test_support::DaemonProcess daemon(socket_path(), data_dir());
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    auto client = daemon.connect();

    // A lone apostrophe or underscore typed beside a word holds no word of its own.
    for (const char* query : {"fox _", "fox '", "' quick __ fox"}) {
        const auto reply = client.call(json{{"type", "search"}, {"query", query}, {"limit", 5}}.dump());
        ASSERT_EQ(reply["ok"], true) << reply;
        EXPECT_EQ(times(reply), std::vector<std::int64_t>{60'000}) << query;
    }

    std::string longest;
    for (std::size_t i = 0; i < store::kMaxQueryWords; ++i) longest += i % 2 == 0 ? "quick " : "fox ";
    const auto fits = client.call(json{{"type", "search"}, {"query", longest}, {"limit", 5}}.dump());
    EXPECT_EQ(times(fits), std::vector<std::int64_t>{60'000}) << fits;
    const auto over = client.call(json{{"type", "search"}, {"query", longest + "fox"}, {"limit", 5}}.dump());
    EXPECT_EQ(over["ok"], false) << over;
    EXPECT_EQ(over["error"], fmt::format("the search is too long: search for at most {} words", store::kMaxQueryWords));
    EXPECT_EQ(client.call(R"({"type":"ping"})")["ok"], true);
}

}  // namespace
}  // namespace vantorel::daemon
