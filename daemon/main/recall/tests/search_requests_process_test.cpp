// Search, memories and activity requests answered by the real vantoreld over a vault that the
// test filled beforehand.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process_fixture.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::daemon {
namespace {

using nlohmann::json;

class SearchRequestsTest : public testing::DaemonProcessTest {
protected:
    void SetUp() override {
        const auto opened = test_support::open_keyring_vault(data_dir());
        store::Vault& vault = *opened;
        auto session = vault.moments().create_session(1'000);
        ASSERT_TRUE(session);
        const std::vector<std::uint8_t> still(16, 0x5A);
        auto add = [&](std::int64_t at_ms, std::string text) {
            auto moment = vault.moments().insert(session->id, at_ms, "image/jpeg", still);
            ASSERT_TRUE(moment) << moment.error().text();
            ASSERT_TRUE(vault.search_index().insert_text_evidence({.session_id = session->id,
                                                                   .moment_id = moment->id,
                                                                   .source = "ocr",
                                                                   .text = std::move(text),
                                                                   .started_at_ms = at_ms,
                                                                   .model_version = "test"}));
            moment_ids_.push_back(moment->id);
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

}  // namespace
}  // namespace vantorel::daemon
