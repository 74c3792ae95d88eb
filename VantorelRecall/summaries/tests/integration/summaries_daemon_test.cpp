// The panel and the export files over what the real vantoreld answers: a vault with moments on
// two days, one slot summarised through the daemon's own slot_summarize request (the fake
// language-model endpoint plays the model), read back with day_summary, summary_history and
// slot_summary_export through the application's client.
#include <sys/stat.h>

#include <QTextDocument>
#include <QSignalSpy>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../qt/panel_harness.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/summaries/day_summary_layout.hpp"
#include "vantorel/summaries/summary_export_file_store.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/fake_llm_server.hpp"
#include "vantorel/test_support/scoped_time_zone.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::summaries {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::DaemonProcess;
using test_support::FakeLlmServer;

constexpr std::int64_t kSlotMs = 600'000;
constexpr std::int64_t kDayMs = 86'400'000;

class SummariesDaemonTest : public ::testing::Test {
protected:
    fs::path socketPath() const { return root_.path() / "run" / "vantorel.sock"; }
    fs::path dataDir() const { return root_.path() / "data"; }

    // Two slots that ended an hour ago and more, and one slot two days earlier, each with
    // three moments of screen text in one application.
    void seed() {
        const auto vault = test_support::open_keyring_vault(dataDir());
        const std::int64_t recent = (common::now_ms() - 3'600'000) / kSlotMs * kSlotMs - kSlotMs;
        const std::vector<std::int64_t> starts{recent - 2 * kDayMs, recent, recent + kSlotMs};
        const std::vector<std::uint8_t> still(16, 0x5A);
        for (const std::int64_t start : starts) {
            auto session = vault->moments().create_session(start);
            ASSERT_TRUE(session) << session.error().text();
            for (int i = 0; i < 3; ++i) {
                const std::int64_t at = start + 1'000 + i * 5'000;
                auto moment = vault->moments().insert(session->id, at, "image/jpeg", still);
                ASSERT_TRUE(moment) << moment.error().text();
                ASSERT_TRUE(vault->search_index().insert_text_evidence({.session_id = session->id,
                                                                        .moment_id = moment->id,
                                                                        .source = "ocr",
                                                                        .text = "release notes " + std::to_string(at),
                                                                        .started_at_ms = at,
                                                                        .model_version = "test"}));
            }
            ASSERT_TRUE(vault->moments().end_session(session->id, start + kSlotMs - 1));
            slots_.push_back(start);
        }
        auto raw = test_support::open_keyring_vault_database(dataDir());
        ASSERT_TRUE(
            raw.exec("UPDATE moments SET application_name = 'Editor', bundle_identifier = 'org.example.editor'"));
    }

    DaemonProcess start() {
        return DaemonProcess(socketPath(), dataDir(),
                             {.environment = {{"TZ", zone_},
                                              {"VANTOREL_T2_SWEEP_SECONDS", "0"},
                                              {"VANTOREL_LLM_PROVIDER", "openai_compatible"},
                                              {"VANTOREL_LLM_BASE_URL", endpoint_.base_url() + "/v1"},
                                              {"VANTOREL_LLM_CHAT_MODEL", "test-model"}}});
    }

    // A fresh daemon's assistant: the local provider, with no assistant pack installed.
    DaemonProcess startWithoutAssistant() {
        return DaemonProcess(socketPath(), dataDir(),
                             {.environment = {{"TZ", zone_}, {"VANTOREL_T2_SWEEP_SECONDS", "0"}}});
    }

    struct UnsummarisedSlot {
        DaySlotSummary slot;
        QString shown;  // the history window's text
    };

    // Asks the daemon to summarise the recent slot, which fails, and reads that slot back
    // through the application's client and the history window's model.
    UnsummarisedSlot failedAttempt(DaemonProcess& daemon) {
        const auto summarised = daemon.connect().call(json{{"type", "slot_summarize"}, {"at_ms", slots_[1]}}.dump());
        EXPECT_EQ(summarised["ok"], false) << summarised;
        recall_client::UnixSocketDaemonClient client(socketPath().string());
        const auto page = client.summaryHistory(std::nullopt, 31);
        if (!page) {
            ADD_FAILURE() << page.error().description();
            return {};
        }
        UnsummarisedSlot found;
        for (const auto& slot : page->days.at(0).slots) {
            if (slot.slot_start_ms == slots_[1]) found.slot = slot;
        }
        DaySummaryPanelModel model(DaySummaryPanelModel::Style::Window);
        testing::PanelHarness harness(model);
        EXPECT_TRUE(harness.panel()) << harness.errors().toStdString();
        model.setNowMs(common::now_ms());
        model.setSummaries(page->days);
        harness.settle();
        found.shown = model.history()->textDocument()->textDocument()->toPlainText();
        return found;
    }

    QString rowOf(std::int64_t slotStartMs, const char* badge) const {
        return QString::fromStdString(DaySummaryLayout::timeLabel(slotStartMs, TimeZone::current())) +
               "\tEditor <1m\n" + badge + "\n";
    }

    // The seeded slots, an hour ago and more, are today's in this zone whatever the hour.
    const std::string zone_ = test_support::zone_of_local_noon();
    test_support::ScopedTimeZone localZone_{zone_.c_str()};
    test_support::PrivateKeyringAccount keyringAccount_;
    test_support::TempDir root_;
    FakeLlmServer endpoint_;
    std::vector<std::int64_t> slots_;  // the older day's slot, then the two recent ones
};

TEST_F(SummariesDaemonTest, ThePanelShowsTheDaemonsDaysAndExportsASummarisedSlot) {
    seed();
    const json card{{"title", "Shipped the release notes"},
                    {"description", "Drafted the notes and sent them."},
                    {"threads", {{{"name", "Notes"}, {"prose", "Drafted the release notes."}}}},
                    {"category", "other"},
                    {"confidence", 0.8}};
    endpoint_.reply("POST", "/v1/chat/completions", FakeLlmServer::openai_answer("FINAL\n" + card.dump()));
    auto daemon = start();
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    const auto summarised = daemon.connect().call(json{{"type", "slot_summarize"}, {"at_ms", slots_[1]}}.dump());
    ASSERT_EQ(summarised["ok"], true) << summarised << daemon.error_output();

    recall_client::UnixSocketDaemonClient client(socketPath().string());
    const auto page = client.summaryHistory(std::nullopt, 31);
    ASSERT_TRUE(page) << page.error().description();
    ASSERT_EQ(page->days.size(), 2U);
    EXPECT_FALSE(page->has_more);
    const auto today = client.daySummary(slots_[1]);
    ASSERT_TRUE(today) << today.error().description();
    EXPECT_EQ(*today, page->days[0]);

    DaySummaryPanelModel model(DaySummaryPanelModel::Style::Window);
    testing::PanelHarness harness(model);
    ASSERT_TRUE(harness.panel()) << harness.errors().toStdString();
    model.setNowMs(common::now_ms());
    model.setSummaries(page->days);
    model.setPlayheadMs(slots_[1] + 30'000);
    harness.settle();
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
    EXPECT_EQ(model.dayCountText(), "2 days");

    const QString shown = model.history()->textDocument()->textDocument()->toPlainText();
    const auto zone = TimeZone::current();
    const QString summarisedRow = QString::fromStdString(DaySummaryLayout::timeLabel(slots_[1], zone)) +
                                  "\tShipped the release notes\nDrafted the notes and sent them.\nFull details\n";
    EXPECT_TRUE(shown.contains(summarisedRow)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromStdString(DaySummaryLayout::timeLabel(slots_[2], zone)) +
                               "\tEditor <1m\nNot summarised\n"))
        << shown.toStdString();
    EXPECT_EQ(model.history()->highlightedSlot(), slots_[1]);

    QSignalSpy selected(&model, &DaySummaryPanelModel::slotSelected);
    ASSERT_TRUE(model.history()->activateLink(DaySummaryDocument::slotLink(slots_[0])));
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0][0].value<DaySlotSummary>().slot_start_ms, slots_[0]);

    // The summarised slot's export goes to a private file under the runtime directory.
    test_support::TempDir runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all);
    SummaryExportFileStore store(runtime.path());
    ASSERT_TRUE(store.prepareForLaunch());
    const auto exported = client.slotSummaryExport(slots_[1] + 1);
    ASSERT_TRUE(exported) << exported.error().description();
    const auto file = store.write(*exported);
    ASSERT_TRUE(file) << file.error().text();
    struct stat status {};
    ASSERT_EQ(::stat(file->c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    const json written = json::parse(std::ifstream(*file));
    EXPECT_EQ(written["summary"]["title"], "Shipped the release notes");
    EXPECT_EQ(written["producer"], "t2-agent");
    EXPECT_EQ(written["slot_start_ms"], slots_[1]);
    ASSERT_TRUE(store.cleanupAll());
    EXPECT_FALSE(fs::exists(store.directory()));
}

TEST_F(SummariesDaemonTest, ASlotTheAssistantFailedOnSaysNotSummarisedWithTheAssistantsError) {
    seed();
    endpoint_.reply("POST", "/v1/chat/completions", FakeLlmServer::text("model overloaded", 503));
    auto daemon = start();
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    const auto found = failedAttempt(daemon);
    EXPECT_EQ(found.slot.not_summarised_reason, "assistant_failed");
    ASSERT_TRUE(found.slot.assistant_error);
    EXPECT_NE(found.slot.assistant_error->find("503"), std::string::npos) << *found.slot.assistant_error;
    const QString sentence =
        QString::fromStdString("Not summarised. The assistant failed: " + *found.slot.assistant_error);
    EXPECT_TRUE(found.shown.contains(sentence)) << found.shown.toStdString();
    // The slot nobody tried to summarise says no more than before.
    EXPECT_TRUE(found.shown.contains(rowOf(slots_[2], "Not summarised"))) << found.shown.toStdString();
}

TEST_F(SummariesDaemonTest, ASlotWithoutAnAssistantSaysNotSummarisedBecauseNoneIsConfigured) {
    seed();
    auto daemon = startWithoutAssistant();
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    const auto found = failedAttempt(daemon);
    EXPECT_EQ(found.slot.not_summarised_reason, "no_assistant");
    EXPECT_EQ(found.slot.assistant_error, std::nullopt);
    EXPECT_TRUE(found.shown.contains(rowOf(slots_[1], "Not summarised. No assistant is configured.")))
        << found.shown.toStdString();
}

}  // namespace
}  // namespace vantorel::summaries
