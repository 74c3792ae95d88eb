// The document-frequency maintainer over a real vault, on the fixture's runtime.
#include <chrono>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "indexing_fixture.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/daemon/indexing/text_df_maintainer.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/jpeg_fixture.hpp"

namespace vantorel::daemon {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kDayMs = 24 * 3'600'000;

TEST(TextDfProgress, IsReportedAboutOnceEveryNinetySixSlots) {
    const struct {
        std::uint64_t advanced;
        std::uint64_t total;
        bool reported;
    } cases[] = {
        {5, 5, true},    {12, 12, false}, {12, 84, false}, {12, 96, true},  {11, 107, true},
        {1, 108, false}, {0, 96, false},  {12, 192, true}, {12, 203, true}, {12, 204, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reports_text_df_progress(c.advanced, c.total), c.reported) << c.advanced << " of " << c.total;
    }
}

class TextDfMaintainerTest : public testing::IndexingFixture {
protected:
    // A moment with OCR text, `age_ms` before now.
    void add_ocr_moment(std::int64_t age_ms) {
        const std::int64_t at = common::now_ms() - age_ms;
        auto session = vault->moments().create_session(at);
        auto moment = vault->moments().insert(session->id, at, "image/jpeg", test_support::solid_jpeg(8, 8, {1, 2, 3}));
        ASSERT_TRUE(moment) << moment.error().text();
        ASSERT_TRUE(vault->search_index().insert_text_evidence({.session_id = session->id,
                                                                .moment_id = moment->id,
                                                                .source = "ocr",
                                                                .text = "Quarterly  Report",
                                                                .started_at_ms = at,
                                                                .model_version = "vision-ocr"}));
    }
    store::Database& db() {
        if (!db_.handle()) db_ = test_support::open_raw_test_database(data_dir());
        return db_;
    }
    std::int64_t count(const std::string& sql) { return test_support::query_int(db(), sql); }
    std::int64_t watermark() {
        return count("SELECT COALESCE((SELECT watermark_ms FROM text_df_meta WHERE id = 1), 0)");
    }

private:
    store::Database db_;
};

TEST_F(TextDfMaintainerTest, WorksThroughTheBacklogThenWaitsUntilShutdown) {
    add_ocr_moment(40 * 60'000);
    ::testing::internal::CaptureStderr();
    auto maintainer = start(run_text_df_maintainer(state, {.first_delay = 0ms, .busy_delay = 1ms, .idle_delay = 1h}));
    // Fourteen days of slots, one with text: the empty ones are passed in the same step.
    const auto caught_up = [&] {
        return watermark() > common::now_ms() - 20 * 60'000 &&
               count("SELECT COUNT(*) FROM text_df WHERE kind = 0 AND key = 'quarterly report' AND df = 1") == 1;
    };
    EXPECT_TRUE(test_support::eventually(caught_up, 60s));

    state->shutdown.set(true);
    EXPECT_EQ(maintainer.wait_for(20s), std::future_status::ready) << "the long pause ends on shutdown";
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("text.df corpus advanced (1 slots this run)"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("text.df advance failed"), std::string::npos) << logged;
}

TEST_F(TextDfMaintainerTest, AShutdownDuringTheFirstDelayStillLetsOneStepRun) {
    // More slots with text than one step counts, the youngest thirteen days old.
    for (std::int64_t i = 0; i <= static_cast<std::int64_t>(store::kTextDfSlotsPerRun); ++i)
        add_ocr_moment(13 * kDayMs + i * 20 * 60'000);
    state->shutdown.set(true);
    run(run_text_df_maintainer(state, {.first_delay = 50ms, .busy_delay = 1ms, .idle_delay = 1ms}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM text_df_meta"), 1) << "one step ran";
    EXPECT_LT(watermark(), common::now_ms() - 13 * kDayMs) << "and only one";
}

}  // namespace
}  // namespace vantorel::daemon
