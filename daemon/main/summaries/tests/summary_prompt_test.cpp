// The summariser's input document, its entity candidates and the card's statistics keys, over
// hand-made fact cards in UTC.
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/common/utf8.hpp"
#include "vantorel/store/search/tokenize.hpp"
#include "vantorel/daemon/summaries/summary_prompt.hpp"
#include "vantorel/daemon/summaries/summary_instructions.hpp"
#include "vantorel/test_support/scoped_environment.hpp"

#include "vantorel/daemon/testing/minute.hpp"
#include "test_slot.hpp"

namespace vantorel::daemon {
namespace {

using store::BackgroundStats;
using store::df_contribution;
using store::DfContribution;
using store::GapEntry;
using store::PrevCard;
using store::Revisit;
using store::RunRow;
using store::SlotCard;
using store::SlotFacts;
using store::SlotState;
using store::tokenize;

class SummaryPromptTest : public ::testing::Test {
protected:
    SummaryPromptTest() { tzset(); }
    ~SummaryPromptTest() override { tzset(); }

    test_support::ScopedEnvironment utc_{{"TZ", "UTC"}};
};

SlotCard full_card() {
    SlotCard card;
    card.slot_start_ms = kSlotStart;
    card.slot_end_ms = kSlotStart + 10 * kMinute;
    card.local_day = "2026-12-17";
    card.state = SlotState::Ready;
    card.theme_key = "org.term|zsh";
    card.entity_candidates = {"cargo.toml"};
    card.facts = SlotFacts{.apps = {{.name = "Terminal", .bundle_identifier = "org.term", .ms = 89'999},
                                    {.name = "Browser", .bundle_identifier = std::nullopt, .ms = 90'000}},
                           .top_windows = {"build log"},
                           .top_documents = {},
                           .top_urls = {"wiki/page"},
                           .has_audio = true,
                           .audio_moment_count = 2,
                           .moment_count = 5,
                           .ocr_moment_count = 4,
                           .ax_moment_count = 1,
                           .switch_count = 2,
                           .longest_focus_ms = 30'000,
                           .idle_ratio = 0.375F};
    card.timeline = {
        RunRow{.moment_id = "m1",
               .start_ms = kSlotStart,
               .end_ms = kSlotStart + 3 * kMinute,
               .app = "Terminal",
               .title = "zsh",
               .selected = "",
               .typing = std::nullopt,
               .lines = {"cargo build --release", "error: linker failed"},
               .line_frames = {3, 1},
               .total_chars = 50,
               .text_source = "ocr"},
        GapEntry{.start_ms = kSlotStart + 3 * kMinute, .end_ms = kSlotStart + 5 * kMinute},
        RunRow{.moment_id = "m4",
               .start_ms = kSlotStart + 5 * kMinute,
               .end_ms = kSlotStart + 10 * kMinute,
               .app = "Browser",
               .title = "Docs \"v2\"\x01",
               .selected = std::nullopt,
               .typing = "how to link",
               .lines = {},
               .line_frames = {},
               .total_chars = 7,
               .text_source = "none"},
    };
    card.revisits = {Revisit{.target = "Terminal \u00b7 zsh",
                             .visits = 2,
                             .total_ms = 120'000,
                             .at_ms = {kSlotStart, kSlotStart + 6 * kMinute}}};
    card.evidence.moment_ids = {"m1", "m2", "m3", "m4", "m5"};
    return card;
}

TEST_F(SummaryPromptTest, RendersTheDocumentByteForByte) {
    const std::vector<PrevCard> previous{{.time = "13:50", .title = "Earlier work"}};
    const std::string expected =
        R"({"entity_candidates":["cargo.toml"],"facts":{"apps":[{"min":1,"name":"Terminal"},{"min":2,"name":"Browser"}],)"
        R"("audio":{"frames_in_recording":2,"of":5,"read_via":"moment tool, transcript_text field"},"idle_pct":38.0,)"
        R"("longest_focus_min":1,"switches":2,"urls":["wiki/page"],"windows":["build log"]},"output_language":"English",)"
        R"("prev_cards":[{"from":"13:50","note":"context only; do not copy wording","title":"Earlier work"}],)"
        R"("revisits":[{"at":["14:00","14:06"],"min":2,"target":"Terminal · zsh","visits":2}],)"
        R"("runs":[{"app":"Terminal","from":"14:00","id":"m1","more_chars":9,"sel":"","src":"ocr",)"
        R"("text":["cargo build --release","error: linker failed"],"title":"zsh","to":"14:03"},)"
        R"({"from":"14:03","gap":true,"to":"14:05"},)"
        R"({"app":"Browser","from":"14:05","id":"m4","more_chars":7,"src":"none","text":[],)"
        R"("title":"Docs \"v2\"\u0001","to":"14:10","typing":"how to link"}],)"
        R"("slot":{"day":"2026-12-17","from":"14:00","state":"ready","to":"14:10"}})";
    EXPECT_EQ(render_t2_prompt(full_card(), previous, "English", BackgroundStats::empty()), expected);
}

TEST_F(SummaryPromptTest, LeavesOutWhatABareCardLacks) {
    SlotCard card;
    card.slot_start_ms = kSlotStart;
    card.slot_end_ms = kSlotStart + 10 * kMinute;
    card.local_day = "2026-12-17";
    card.state = SlotState::SkippedIdle;
    card.facts.idle_ratio = 0.374F;
    card.facts.longest_focus_ms = 29'999;
    std::vector<std::int64_t> eleven_visits;
    for (int i = 0; i < 11; ++i) eleven_visits.push_back(kSlotStart + i * 30'000);
    card.revisits = {Revisit{.target = "Mail", .visits = 11, .total_ms = 90'000, .at_ms = eleven_visits}};
    EXPECT_EQ(render_t2_prompt(card, {}, "French", BackgroundStats::empty()),
              R"({"facts":{"apps":[],"idle_pct":37.0,"longest_focus_min":0,"switches":0},"output_language":"French",)"
              R"("prev_cards":[],"revisits":[{"at":["14:00","14:00","14:01","14:01","14:02","14:02","14:03","14:03"],)"
              R"("min":2,"target":"Mail","visits":11}],"runs":[],)"
              R"("slot":{"day":"2026-12-17","from":"14:00","state":"skipped_idle","to":"14:10"}})");
    card.facts.idle_ratio = 0.0F;
    EXPECT_NE(render_t2_prompt(card, {}, "French", BackgroundStats::empty()).find(R"("idle_pct":0.0,)"),
              std::string::npos);
}

TEST_F(SummaryPromptTest, EntityCandidatesComeFromRunLinesTitlesAndTyping) {
    SlotCard card = full_card();
    card.entity_candidates.clear();
    card.timeline = {RunRow{.moment_id = "m1",
                            .title = "vantorel-core",
                            .selected = "selected.rs selected.rs",
                            .typing = "typed.rs",
                            .lines = {"repeated.rs shown", "single.rs once"},
                            .line_frames = {3}}};
    attach_entity_candidates(card, BackgroundStats::empty());
    const auto& found = card.entity_candidates;
    const auto has = [&](std::string_view token) { return std::ranges::find(found, token) != found.end(); };
    EXPECT_TRUE(has("repeated.rs"));
    EXPECT_TRUE(has("vantorel-core"));
    EXPECT_TRUE(has("typed.rs"));
    EXPECT_FALSE(has("single.rs"));
    EXPECT_FALSE(has("selected.rs"));
    EXPECT_LE(found.size(), kPromptEntityCandidates);
}

TEST_F(SummaryPromptTest, CardQueriesAreTheKeysAndTokensOfRunLines) {
    SlotCard card = full_card();
    card.timeline.push_back(RunRow{.moment_id = "m5", .title = "ignored", .lines = {"Error:  linker failed"}});
    auto queries = card_df_queries(card);
    std::ranges::sort(queries.line_keys);
    std::ranges::sort(queries.tokens);
    EXPECT_EQ(queries.line_keys, (std::vector<std::string>{"cargo build--release", "error:linker failed"}));
    EXPECT_EQ(queries.tokens, (std::vector<std::string>{"build", "cargo", "error", "failed", "linker", "release"}));
}

TEST(DfContribution, CountsEachDistinctLineOnceInFirstSeenOrder) {
    const auto contribution =
        df_contribution(std::vector<std::string>{"Inbox\r\n3 unread\n", "Inbox", "Release notes for version seven",
                                                 "Release notes for version seven (draft)", "x"});
    EXPECT_EQ(contribution.line_keys,
              (std::vector<std::string>{"inbox", "# unread", "release notes for version seven(draft)"}));
    std::vector<std::string> expected_tokens;
    for (const auto* line : {"Inbox", "3 unread", "Release notes for version seven (draft)"}) {
        for (auto& token : tokenize(line)) {
            if (std::ranges::find(expected_tokens, token) == expected_tokens.end()) expected_tokens.push_back(token);
        }
    }
    EXPECT_EQ(contribution.tokens, expected_tokens);
}

TEST(SlotSummaryInstructions, AreTheFixedTextOf79Lines) {
    EXPECT_EQ(kSlotSummaryInstructions.size(), 4244U);
    EXPECT_EQ(std::ranges::count(kSlotSummaryInstructions, '\n'), 78);
    EXPECT_TRUE(kSlotSummaryInstructions.starts_with("You investigate one time slice of the user's day"));
    EXPECT_TRUE(kSlotSummaryInstructions.ends_with("keep their original spelling inside that prose."));
}

}  // namespace
}  // namespace vantorel::daemon
