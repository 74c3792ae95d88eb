// What Ask collects before the agent answers, over records built here: the context text and
// its cap, the citations, the no-model answer and the small text helpers they share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantorel/common/utf8.hpp"
#include "vantorel/daemon/assistant/ask_context.hpp"
#include "vantorel/test_support/scoped_environment.hpp"

namespace vantorel::daemon::ask {
namespace {

using protocol::AskCitation;
using protocol::SearchHit;

constexpr std::int64_t k0905 = 9 * 3600000 + 5 * 60000;  // 1970-01-01 09:05 UTC

store::Memory memory(std::string summary, std::optional<std::string> moment_id,
                     std::optional<std::string> application = std::nullopt) {
    return {.id = "m",
            .start_ms = k0905,
            .end_ms = k0905 + 600000,
            .moment_id = std::move(moment_id),
            .application_name = std::move(application),
            .summary = std::move(summary)};
}

store::ActivitySpan span(std::optional<std::string> application, std::vector<std::string> moments,
                         std::int64_t duration_ms = 90000) {
    return {.start_ms = k0905,
            .end_ms = k0905 + duration_ms,
            .duration_ms = duration_ms,
            .application_name = std::move(application),
            .window_title = "Inbox",
            .moment_ids = std::move(moments)};
}

SearchHit hit(std::string moment_id, std::string source, std::string text, std::int64_t at_ms = k0905) {
    return {.moment_id = std::move(moment_id),
            .captured_at_ms = at_ms,
            .source = std::move(source),
            .text = std::move(text)};
}

class AskContextTest : public ::testing::Test {
    test_support::ScopedEnvironment utc{{"TZ", "UTC"}};
};

TEST_F(AskContextTest, WritesEachSectionOrSaysItIsEmpty) {
    const std::vector<store::Memory> memories = {memory("Read the release notes", "mo-1")};
    const std::vector<store::ActivitySpan> spans = {span("Mail", {"mo-2"}), span(std::nullopt, {})};
    const std::vector<SearchHit> hits = {hit("mo-3", "ocr", "  quarterly report  ")};
    EXPECT_EQ(build_ask_context("  what did I read? ", 0, k0905, memories, spans, hits),
              "Question: what did I read?\n\nTime range (local): 1970-01-01 00:00 \u2013 1970-01-01 09:05\n"
              "\nMemories:\n- [09:05\u201309:15] Read the release notes vantorel://moment/mo-1\n"
              "\nActivity:\n- [09:05\u201309:06] Mail 2m Inbox vantorel://moment/mo-2\n"
              "- [09:05\u201309:06] Unknown app 2m Inbox\n"
              "\nEvidence:\n- vantorel://moment/mo-3 at 09:05 (ocr): quarterly report\n");
    EXPECT_EQ(build_ask_context("q", 0, 0, {}, {}, {}),
              "Question: q\n\nTime range (local): 1970-01-01 00:00 \u2013 1970-01-01 00:00\n"
              "\nMemories: none yet for this range.\n\nActivity: none recorded in this range.\n"
              "\nEvidence: no search hits in this range.\n");
}

TEST_F(AskContextTest, StopsAtTheCapInTheMiddleOfALine) {
    const std::vector<store::Memory> memories(40, memory(std::string(400, 's'), std::nullopt));
    const std::vector<store::ActivitySpan> spans = {span("Mail", {"x"})};
    const std::vector<SearchHit> hits = {hit("x", "ocr", "t")};
    const std::string context = build_ask_context("q", 0, 0, memories, spans, hits);
    EXPECT_EQ(common::count_scalars(context), kContextChars);
    EXPECT_TRUE(context.ends_with("\u2026"));
    EXPECT_EQ(context.find("Activity"), std::string::npos);
    EXPECT_EQ(context.find("Evidence"), std::string::npos);

    std::string full(kContextChars, 'a');
    EXPECT_FALSE(push_capped(full, "b"));
    EXPECT_EQ(full, std::string(kContextChars, 'a'));
}

TEST_F(AskContextTest, CitesMemoriesThenHitsThenUncitedSpans) {
    const std::vector<store::Memory> two = {memory("first", "mo-1", "Notes"), memory("second", "mo-2")};
    std::vector<SearchHit> hits = {hit("", "ocr", "no moment"), hit("mo-3", "ocr", std::string(300, 'h')),
                                   hit("mo-4", "ocr", "later")};
    EXPECT_EQ(citations_from_evidence(two, {}, hits),
              (std::vector<AskCitation>{{"mo-1", k0905, "Notes", "first"},
                                        {"mo-2", k0905, "Memory", "second"},
                                        {"mo-3", k0905, "ocr", std::string(179, 'h') + "\u2026"}}));

    const std::vector<store::ActivitySpan> spans = {span("", {"mo-5"}), span("Mail", {"mo-6"}), span("Mail", {"mo-7"})};
    hits = {hit("mo-5", "ocr", "in a span"), hit("mo-8", "", "outside")};
    EXPECT_EQ(citations_from_evidence({}, spans, hits),
              (std::vector<AskCitation>{{"mo-5", k0905, "Unknown app", "in a span"},
                                        {"mo-8", k0905, "Moment", "outside"},
                                        {"mo-6", k0905, "Mail", "Inbox"}}));
    // Only the first six hits are looked at.
    std::vector<SearchHit> late(6, hit("", "ocr", "skipped"));
    late.push_back(hit("mo-9", "ocr", "seventh"));
    EXPECT_TRUE(citations_from_evidence({}, {}, late).empty());
}

TEST_F(AskContextTest, AnswersWithoutAModelFromWhatTheRangeHolds) {
    const std::string not_configured =
        "The language model is not configured. Open Settings to connect Ollama or an OpenAI-compatible endpoint.";
    const std::vector<store::Memory> memories(7, memory("wrote a plan", "mo-1"));
    const std::vector<store::ActivitySpan> spans(10, span("Mail", {"mo-2"}));

    const auto remembered = missing_model_answer(memories, spans);
    std::string expected = not_configured + "\n\nRemembered in this range:";
    for (int i = 0; i < 6; ++i) expected += "\n\u2022 09:05\u201309:15 wrote a plan";
    EXPECT_EQ(remembered.answer, expected);
    EXPECT_TRUE(remembered.model_missing);
    EXPECT_EQ(remembered.citations.size(), 3u);

    const auto recorded = missing_model_answer({}, spans);
    expected = not_configured + "\n\nRecorded in this range:";
    for (int i = 0; i < 8; ++i) expected += "\n\u2022 09:05\u201309:06 Mail \u00b7 Inbox";
    EXPECT_EQ(recorded.answer, expected);

    EXPECT_EQ(missing_model_answer({}, {}), (protocol::AskAnswer{not_configured, {}, true}));
}

TEST_F(AskContextTest, SharedTextHelpers) {
    const std::vector<std::pair<std::int64_t, std::string>> durations = {
        {0, "<1m"},      {20000, "<1m"},      {90000, "2m"},       {3569000, "59m"}, {3570000, "1h"},
        {3600000, "1h"}, {5400000, "1h 30m"}, {5700000, "1h 35m"}, {-5, "<1m"},      {INT64_MAX, "2562047788015h 12m"},
    };
    for (const auto& [ms, text] : durations) EXPECT_EQ(format_span_duration(ms), text) << ms;

    const std::vector<std::tuple<std::string, std::size_t, std::string>> cuts = {
        {"abc", 0, ""},
        {"abc", 3, "abc"},
        {"abc", 1, "\u2026"},
        {"abcd", 3, "ab\u2026"},
        {"\u00e9\u00e9\u00e9", 2, "\u00e9\u2026"},
    };
    for (const auto& [text, max, cut] : cuts) EXPECT_EQ(truncate_chars(text, max), cut) << text << max;

    EXPECT_EQ(format_clock_ms(k0905), "09:05");
    EXPECT_EQ(format_local_ms(k0905), "1970-01-01 09:05");
}

}  // namespace
}  // namespace vantorel::daemon::ask
