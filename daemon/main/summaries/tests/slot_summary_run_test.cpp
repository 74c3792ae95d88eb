// One slot summarisation run over a real vault and the real model queue, with a language-model
// adapter that plays the model's replies: what is stored, and the failures that store nothing.
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/daemon/summaries/slot_summary_run.hpp"
#include "vantorel/models/model_adapter.hpp"

#include "summaries_fixture.hpp"
#include "test_slot.hpp"

namespace vantorel::daemon {
namespace {

// Answers the language-model jobs with its replies in order, the last one repeating.
class ReplyingLlmAdapter final : public models::ModelAdapter {
public:
    explicit ReplyingLlmAdapter(std::vector<std::string> replies) : replies_(std::move(replies)) {}
    [[nodiscard]] models::ModelCapability capability() const override { return models::ModelCapability::Llm; }
    [[nodiscard]] std::string_view name() const override { return "replying-llm"; }
    asio::awaitable<models::AdapterResult> execute(std::string, models::ModelInput, models::Cancellation) override {
        std::string reply;
        {
            std::lock_guard lock(mutex_);
            reply = replies_.at(std::min(calls_, replies_.size() - 1));
            ++calls_;
        }
        co_return models::ModelOutput(models::LlmOutput{std::move(reply)});
    }
    [[nodiscard]] std::size_t calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::vector<std::string> replies_;
    mutable std::mutex mutex_;
    std::size_t calls_ = 0;
};

class SlotSummaryRunTest : public testing::SummariesFixture {
protected:
    SlotSummaryRunTest() {
        auto session = vault->moments().create_session(kSlotStart);
        EXPECT_TRUE(session) << session.error().text();
        const std::string texts[] = {"alpha build log", "merge request 42", "deploy checklist"};
        for (int i = 0; i < 3; ++i) {
            const std::int64_t at = kSlotStart + 1'000 + i * 5'000;
            auto moment = vault->moments().insert(session->id, at, "image/jpeg", std::vector<std::uint8_t>(16, 1));
            EXPECT_TRUE(moment) << moment.error().text();
            EXPECT_TRUE(vault->search_index().insert_text_evidence({.session_id = session->id,
                                                                    .moment_id = moment->id,
                                                                    .source = "ocr",
                                                                    .text = texts[i],
                                                                    .started_at_ms = at,
                                                                    .model_version = "test"}));
        }
    }

    void reply_with(std::vector<std::string> replies) {
        llm = std::make_shared<ReplyingLlmAdapter>(std::move(replies));
        queue = make_queue({llm});
    }

    std::int64_t stored_rows() {
        auto titles = vault->summaries().previous_slot_titles(kSlotStart + 600'000, 8);
        EXPECT_TRUE(titles) << titles.error().text();
        return titles ? static_cast<std::int64_t>(titles->size()) : -1;
    }

    std::shared_ptr<ReplyingLlmAdapter> llm;
};

TEST_F(SlotSummaryRunTest, StoresTheCheckedCardAndReportsTheTurn) {
    reply_with({"TOOL get_transcript\nARGS {}", R"(FINAL
{"title":"Screen lines","entities":[{"text":"Merge Request 42"},{"text":"no speech was recorded"}]})"});
    const auto report = run(run_slot_t2(state, kSlotStart + 42));
    ASSERT_TRUE(report) << report.error().text();
    EXPECT_EQ((*report)["slot_start_ms"], kSlotStart);
    EXPECT_EQ((*report)["tool_results"], nlohmann::json({"(no speech was recorded in this half hour)"}));
    EXPECT_EQ((*report)["verification"]["entities_dropped"], nlohmann::json::array())
        << "a successful tool result is evidence";
    EXPECT_EQ((*report)["card"]["title"], "Screen lines");
    EXPECT_EQ(stored_rows(), 1);
}

TEST_F(SlotSummaryRunTest, ACardThatCannotBeStoredFailsTheRun) {
    reply_with({R"(FINAL {"title":"Screen lines"})"});
    {
        auto raw = test_support::open_raw_test_database(data_dir());
        ASSERT_TRUE(raw.exec("ALTER TABLE slot_summaries RENAME TO slot_summaries_away"));
    }
    const auto report = run(run_slot_t2(state, kSlotStart));
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().kind(), SummaryErrorKind::Store);
    EXPECT_TRUE(report.error().text().starts_with("the slot card could not be stored: sqlite"))
        << report.error().text();
}

TEST_F(SlotSummaryRunTest, ATurnThatNeverAnswersStoresNothing) {
    reply_with({"TOOL get_transcript\nARGS {}"});
    const auto report = run(run_slot_t2(state, kSlotStart));
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), SummaryError(SummaryErrorKind::Model, "agent loop exhausted"));
    EXPECT_EQ(llm->calls(), kSlotSummaryRounds);
    EXPECT_EQ(stored_rows(), 0);
}

}  // namespace
}  // namespace vantorel::daemon
