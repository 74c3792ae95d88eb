// slot_prompt, slot_summarize and slot_backfill through the real vantoreld, over a vault the
// test filled and a fake language-model endpoint that plays the model's side of the turn.
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/common/clock.hpp"
#include "vantorel/daemon/testing/process_fixture.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/daemon/summaries/summary_instructions.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/scoped_time_zone.hpp"
#include "vantorel/test_support/fake_llm_server.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::daemon {
namespace {

using nlohmann::json;
using test_support::DaemonProcess;
using test_support::FakeLlmServer;

constexpr std::int64_t kSlotMs = 600'000;

class SlotRequestsProcessTest : public testing::DaemonProcessTest {
protected:
    // Three slots of today that ended an hour ago and more, each with three moments of
    // distinct screen text; the first slot's text holds a quoted phrase.
    void seed_slots() {
        const auto opened = test_support::open_keyring_vault(data_dir());
        store::Vault& vault = *opened;
        const std::int64_t first = (common::now_ms() - 3'600'000) / kSlotMs * kSlotMs - 2 * kSlotMs;
        auto session = vault.moments().create_session(first);
        ASSERT_TRUE(session) << session.error().text();
        const std::vector<std::uint8_t> still(16, 0x5A);
        for (int slot = 0; slot < 3; ++slot) {
            const std::int64_t start = first + slot * kSlotMs;
            slots_.push_back(start);
            for (int i = 0; i < 3; ++i) {
                const std::int64_t at = start + 1'000 + i * 5'000;
                auto moment = vault.moments().insert(session->id, at, "image/jpeg", still);
                ASSERT_TRUE(moment) << moment.error().text();
                const std::string text = i == 0 && slot == 0 ? "she said \"ship it\" at noon"
                                                             : "release notes draft " + std::to_string(slot * 3 + i);
                ASSERT_TRUE(vault.search_index().insert_text_evidence({.session_id = session->id,
                                                                       .moment_id = moment->id,
                                                                       .source = "ocr",
                                                                       .text = text,
                                                                       .started_at_ms = at,
                                                                       .model_version = "test"}));
            }
        }
        ASSERT_TRUE(vault.moments().end_session(session->id, first + 3 * kSlotMs));
        auto raw = test_support::open_keyring_vault_database(data_dir());
        ASSERT_TRUE(
            raw.exec("UPDATE moments SET application_name = 'Editor', bundle_identifier = 'org.example.editor', "
                     "window_title = 'Merger plan for Contoso'"));
    }

    DaemonProcess start(const FakeLlmServer& endpoint) {
        auto options = openai_endpoint(endpoint.base_url() + "/v1", "test-model");
        options.environment.insert({{"TZ", test_support::zone_of_local_noon()}, {"VANTOREL_T2_SWEEP_SECONDS", "0"}});
        return DaemonProcess(socket_path(), data_dir(), std::move(options));
    }

    static std::string request(std::string_view type, std::string_view field, std::int64_t value) {
        return json{{"type", type}, {field, value}}.dump();
    }

    std::vector<std::int64_t> slots_;
};

TEST_F(SlotRequestsProcessTest, SlotPromptGivesTheTextsARunWouldSendWithoutCallingTheModel) {
    seed_slots();
    FakeLlmServer endpoint;
    auto daemon = start(endpoint);
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();

    const auto prompt = daemon.connect().call(request("slot_prompt", "at_ms", slots_[0] + 30'000));
    ASSERT_EQ(prompt["ok"], true) << prompt;
    const json& data = prompt["data"];
    EXPECT_EQ(data["system"], std::string(kSlotSummaryInstructions));
    EXPECT_EQ(data["slot_start_ms"], slots_[0]);
    EXPECT_EQ(data["slot_end_ms"], slots_[0] + kSlotMs);
    EXPECT_EQ(data["state"], "ready");
    const json user = json::parse(data["user"].get<std::string>());
    EXPECT_EQ(user["slot"]["state"], "ready");
    EXPECT_EQ(user["slot"]["day"], data["local_day"]);
    EXPECT_EQ(user["output_language"], "English");
    EXPECT_EQ(user["runs"].size(), 2U) << user;  // the run and the gap to the slot's end
    EXPECT_EQ(daemon.connect().call(request("slot_prompt", "at_ms", slots_[1]))["data"]["system"], data["system"]);
    EXPECT_TRUE(endpoint.requests().empty());

    const auto exported = daemon.connect().call(request("slot_summary_export", "at_ms", slots_[0]));
    EXPECT_EQ(exported["data"]["summary"], nullptr) << exported;
    const std::string log = daemon.error_output();
    const std::string day = data["local_day"];
    EXPECT_NE(log.find("slot.t1 slot=" + std::to_string(slots_[0]) + " day=" + day + " state=Ready moments=3 "),
              std::string::npos)
        << log;
    for (const std::string_view content : {"release notes", "Contoso", "org.example.editor"}) {
        EXPECT_EQ(log.find(content), std::string::npos) << content << " is what the user saw: " << log;
    }
    EXPECT_NE(log.find("slot.t2 sweeper: disabled by VANTOREL_T2_SWEEP_SECONDS=0"), std::string::npos) << log;
}

TEST_F(SlotRequestsProcessTest, SlotSummarizeRunsATurnWithToolsAndStoresTheCheckedCard) {
    seed_slots();
    FakeLlmServer endpoint;
    endpoint.reply("POST", "/v1/chat/completions",
                   FakeLlmServer::openai_answer("TOOL get_run_text\nARGS {\"id\":\"invented-repo-zeta\"}"));
    const json card{
        {"title", "Shipped the release notes"},
        {"description", "Drafted the notes."},
        {"threads", {{{"name", "notes"}, {"prose", "drafted"}, {"moment_ids", {"not-a-moment"}}}}},
        {"entities", {{{"text", "ship it"}}, {{"text", "She said \"ship it\""}}, {{"text", "invented-repo-zeta"}}}},
        {"category", "other"},
        {"confidence", 0.8},
    };
    endpoint.reply("POST", "/v1/chat/completions", FakeLlmServer::openai_answer("FINAL\n" + card.dump()));
    auto daemon = start(endpoint);
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();

    const auto summarised = daemon.connect().call(request("slot_summarize", "at_ms", slots_[0]));
    ASSERT_EQ(summarised["ok"], true) << summarised << daemon.error_output();
    const json& report = summarised["data"];
    EXPECT_EQ(report["slot_start_ms"], slots_[0]);
    ASSERT_EQ(report["tool_calls"].size(), 1U) << report;
    EXPECT_EQ(report["tool_calls"][0]["name"], "get_run_text");
    EXPECT_EQ(report["tool_results"][0], "ERROR: no run with id `invented-repo-zeta` in this slot");
    // The error text echoed the invented name; it is no evidence for it.
    EXPECT_EQ(report["verification"], (json{{"entities_dropped", {"invented-repo-zeta"}}, {"moment_ids_dropped", 1}}));
    EXPECT_EQ(report["card"]["entities"], (json{{{"text", "ship it"}}, {{"text", "She said \"ship it\""}}}));
    EXPECT_NEAR(report["card"]["confidence"].get<double>(), 0.65, 1e-6);
    EXPECT_EQ(report["card"]["threads"][0].contains("moment_ids"), false);

    const auto asked = endpoint.requests();
    ASSERT_EQ(asked.size(), 2U);
    const auto messages = asked[0].json()["messages"];
    EXPECT_EQ(messages[0]["role"], "system");
    EXPECT_EQ(messages[0]["content"], std::string(kSlotSummaryInstructions));

    const auto exported = daemon.connect().call(request("slot_summary_export", "at_ms", slots_[0]));
    ASSERT_EQ(exported["ok"], true) << exported;
    EXPECT_EQ(exported["data"]["producer"], "t2-agent");
    EXPECT_EQ(exported["data"]["summary"]["title"], "Shipped the release notes");
    EXPECT_EQ(exported["data"]["summary"]["entities"].size(), 2U);
    EXPECT_NE(daemon.error_output().find("parsed=true entities_dropped=1"), std::string::npos) << daemon.error_output();
}

TEST_F(SlotRequestsProcessTest, SlotSummarizeReportsAnAnswerWithoutACard) {
    seed_slots();
    FakeLlmServer endpoint;
    endpoint.reply("POST", "/v1/chat/completions", FakeLlmServer::openai_answer("Nothing to say — sorry."));
    auto daemon = start(endpoint);
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    const auto failed = daemon.connect().call(request("slot_summarize", "at_ms", slots_[1]));
    EXPECT_EQ(failed["ok"], false);
    EXPECT_EQ(failed["error"], "the model returned no parseable T2 card (23 chars)");
    EXPECT_NE(daemon.error_output().find("parsed=false entities_dropped=0"), std::string::npos);
}

TEST_F(SlotRequestsProcessTest, SlotBackfillRunsTheWaitingSlotsAndCollectsFailures) {
    seed_slots();
    FakeLlmServer endpoint;
    endpoint.reply("POST", "/v1/chat/completions", FakeLlmServer::openai_answer("FINAL\n{\"title\":\"A slot\"}"));
    endpoint.reply("POST", "/v1/chat/completions", FakeLlmServer::openai_answer("no card"));
    auto daemon = start(endpoint);
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();

    const auto backfill = daemon.connect().call(request("slot_backfill", "days", -3));
    ASSERT_EQ(backfill["ok"], true) << backfill;
    const auto failure = [](std::int64_t slot) {
        return json{{"error", "the model returned no parseable T2 card (7 chars)"}, {"slot_start_ms", slot}};
    };
    EXPECT_EQ(backfill["data"], (json{{"attempted", 3},
                                      {"eligible", 3},
                                      {"failures", {failure(slots_[1]), failure(slots_[2])}},
                                      {"remaining", 0},
                                      {"summarised", 1}}));

    const auto again = daemon.connect().call(request("slot_backfill", "days", 0));
    EXPECT_EQ(again["data"]["eligible"], 2) << "the stored slot no longer waits";
}

}  // namespace
}  // namespace vantorel::daemon
