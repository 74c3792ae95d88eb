#include "vantorel/store/summaries/summary_records.hpp"

#include <gtest/gtest.h>

#include "vantorel/store/summaries/summary_json.hpp"
#include "vantorel/store/summaries/summary_card_parsing.hpp"

namespace vantorel::store {
namespace {

TEST(SummaryRecords, StateTextsParseExactly) {
    EXPECT_EQ(parse_slot_summary_state("done"), SlotSummaryState::Done);
    EXPECT_EQ(parse_slot_summary_state("degraded"), SlotSummaryState::Degraded);
    EXPECT_EQ(parse_slot_summary_state("paused"), SlotSummaryState::Paused);
    for (const char* refused : {"Done", " done", ""}) {
        EXPECT_EQ(parse_slot_summary_state(refused), std::nullopt) << refused;
    }
    EXPECT_EQ(summary_state_of(SlotState::Ready), SlotSummaryState::Degraded);
    EXPECT_EQ(summary_state_of(SlotState::SkippedIdle), SlotSummaryState::SkippedIdle);
}

TEST(SummaryRecords, StoredJsonKeepsDeclaredOrderAndShortestFloats) {
    SlotFacts facts;
    facts.apps = {{.name = "Mail", .bundle_identifier = "M", .ms = 15'000}, {.name = "Term", .ms = 5'000}};
    facts.top_windows = {"Inbox"};
    facts.moment_count = 3;
    facts.idle_ratio = 0.8F;
    EXPECT_EQ(stored_json(facts),
              R"({"apps":[{"name":"Mail","bundle_identifier":"M","ms":15000},{"name":"Term","ms":5000}],)"
              R"("top_windows":["Inbox"],"top_documents":[],"top_urls":[],"has_audio":false,)"
              R"("audio_moment_count":0,"moment_count":3,"ocr_moment_count":0,"ax_moment_count":0,)"
              R"("switch_count":0,"longest_focus_ms":0,"idle_ratio":0.8})");
    EXPECT_EQ(stored_json(SlotEvidence{{"a", "b"}}), R"({"moment_ids":["a","b"]})");
    EXPECT_EQ(stored_json(std::vector<T2Entity>{{.text = "Q3", .moment_id = "m1"}}),
              R"([{"text":"Q3","moment_id":"m1"}])");
}

TEST(SummaryRecords, ThreadsWithoutMomentsRoundTrip) {
    const std::vector<T2Thread> threads{{.name = "Budget", .prose = "Went over the plan"},
                                        {.name = "Mail", .prose = "Replied", .moment_ids = {"m1"}}};
    const std::string json = stored_json(threads);
    EXPECT_EQ(
        json,
        R"([{"name":"Budget","prose":"Went over the plan"},{"name":"Mail","prose":"Replied","moment_ids":["m1"]}])");
    EXPECT_EQ(read_summary_threads(json).value(), threads);
}

TEST(SummaryRecords, UnreadableStoredTextListsDecodeToNothing) {
    for (const char* text : {"", "{}", "not json", R"(["a",1])", R"([["a"]])"}) {
        EXPECT_EQ(decode_text_list(text), std::nullopt) << text;
    }
    EXPECT_EQ(decode_text_list("[]"), std::vector<std::string>{});
    EXPECT_EQ(decode_text_list(R"(["a","b"])"), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace vantorel::store
