#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantorel/harness/compaction.hpp"
#include "vantorel/harness/compaction_rows.hpp"
#include "vantorel/harness/tokens.hpp"

namespace vantorel::harness {
namespace {

using nlohmann::json;

Transcript transcript_with_results(std::size_t count, std::size_t result_chars) {
    Transcript transcript("User:\nopening\n", untrusted);
    transcript.push_control("a note");
    for (std::size_t i = 0; i < count; ++i) {
        transcript.push("search", json::object(), {std::string(result_chars, 'r'), 0, 0, false});
    }
    return transcript;
}

std::vector<bool> pruned_flags(const Transcript& transcript) {
    std::vector<bool> flags;
    for (const Entry& item : transcript.entries()) {
        if (const auto* tool = std::get_if<entry::Tool>(&item)) flags.push_back(tool->pruned);
    }
    return flags;
}

TEST(PruneToolResultsTest, PrunesOldestResultsUntilTheTranscriptFits) {
    const PruneToolResults strategy;
    Transcript fits = transcript_with_results(2, 40);
    EXPECT_TRUE(strategy.compact(fits, {100000, 0, 0, 6}).empty());
    EXPECT_EQ(pruned_flags(fits), (std::vector<bool>{false, false}));

    Transcript transcript = transcript_with_results(6, 4000);
    for (std::size_t i = 0; i < 3; ++i) std::get<entry::Tool>(transcript.entries()[i + 1]).pruned = true;
    const std::uint64_t before = estimate_tokens(transcript.render());
    // Room for about one and a half kept results on top of the rest.
    const Budget budget{before - 1600 + 200, 100, 100, 6};
    const auto notices = strategy.compact(transcript, budget);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0],
              (CompactionNotice{kStrategyPruneToolResults, 3, 4, before, estimate_tokens(transcript.render())}));
    EXPECT_EQ(pruned_flags(transcript), (std::vector<bool>{true, true, true, true, true, false}));
}

TEST(PruneToolResultsTest, ReportsNothingWhenNothingIsLeftToPrune) {
    const PruneToolResults strategy;
    // A window below the reserve and margin makes the target 0: every result goes.
    Transcript transcript = transcript_with_results(2, 400);
    const auto notices = strategy.compact(transcript, {100, 2048, 1024, 6});
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].from_round, 0u);
    EXPECT_EQ(notices[0].to_round, 1u);
    EXPECT_TRUE(strategy.compact(transcript, {100, 2048, 1024, 6}).empty());
    Transcript no_tools("User:\nopening\n", untrusted);
    EXPECT_TRUE(strategy.compact(no_tools, {0, 0, 0, 6}).empty());
}

TEST(PruneToolResultsTest, ShrinksTheHistory) {
    const PruneToolResults strategy;
    const std::string big(4000, 'r');  // 1000 tokens
    const std::string placeholder(kDroppedToolResult);
    const std::uint64_t placeholder_cost = estimate_tokens(placeholder) + 4;
    const std::string notice_one =
        "[Vantorel] 1 earlier message(s) in this conversation were dropped to fit the context window. They are "
        "still in the thread; ask about them again if needed.";
    struct Case {
        std::string name;
        std::vector<Message> history;
        std::uint64_t budget;
        std::vector<CompactionNotice> notices;
        std::vector<Message> after;
    };
    const std::vector<Case> cases = {
        {"empty", {}, 0, {}, {}},
        {"fits", {{"hi", Role::User, MessageKind::Plain}}, 100, {}, {{"hi", Role::User, MessageKind::Plain}}},
        {"fits once folded",
         {{"q", Role::User, MessageKind::Plain}, {big, Role::User, MessageKind::ToolResult}},
         100,
         {{kStrategyDropEarlierTurns, 0, 0, 5 + 1004, 5 + placeholder_cost}},
         {{"q", Role::User, MessageKind::Plain}, {placeholder, Role::User, MessageKind::ToolResult}}},
        {"one message over the budget",
         {{big, Role::User, MessageKind::Plain}},
         10,
         {{kStrategyDropEarlierTurns, 0, 0, 1004, estimate_tokens(notice_one) + 4}},
         {{notice_one, Role::User, MessageKind::Notice}}},
        {"placeholder is not folded again",
         {{placeholder, Role::User, MessageKind::ToolResult}, {"answer", Role::Assistant, MessageKind::Plain}},
         placeholder_cost,
         {{kStrategyDropEarlierTurns, 0, 0, placeholder_cost + 6, estimate_tokens(notice_one) + 4 + 6}},
         {{notice_one, Role::User, MessageKind::Notice}, {"answer", Role::Assistant, MessageKind::Plain}}},
    };
    for (const auto& c : cases) {
        History history(c.history);
        EXPECT_EQ(strategy.compact_history(history, c.budget), c.notices) << c.name;
        EXPECT_EQ(history.messages(), c.after) << c.name;
    }
}

TEST(CompactionRowsTest, DescribesEachStrategy) {
    const std::vector<std::pair<CompactionNotice, std::string>> cases = {
        {{kStrategyPruneToolResults, 2, 2, 900, 300},
         "Dropped 1 earlier tool result to stay inside the context window (~900 \u2192 ~300 tokens). The calls are "
         "still on record; ask again and it will look them up."},
        {{kStrategyPruneToolResults, 2, 4, 900, 300},
         "Dropped 3 earlier tool results to stay inside the context window (~900 \u2192 ~300 tokens). The calls are "
         "still on record; ask again and it will look them up."},
        {{kStrategyTrimOpening, 0, 0, 5000, 1900},
         "Trimmed the earlier conversation to stay inside the context window (~5000 \u2192 ~1900 tokens). Your "
         "question was kept whole; the oldest turns went first."},
        {{kStrategyDropEarlierTurns, 0, 0, 7, 6},
         "Dropped the oldest messages in this conversation to stay inside the context window (~7 \u2192 ~6 tokens). "
         "They are still in the thread above; ask about them again and it will read them back."},
        {{"trim_opening_x", 1, 1, 2, 1},
         "Dropped 1 earlier tool result to stay inside the context window (~2 \u2192 ~1 tokens). The calls are "
         "still on record; ask again and it will look them up."},
        {{"TRIM_OPENING", 1, 2, 2, 1},
         "Dropped 2 earlier tool results to stay inside the context window (~2 \u2192 ~1 tokens). The calls are "
         "still on record; ask again and it will look them up."},
    };
    for (const auto& [notice, line] : cases) EXPECT_EQ(compaction_line(notice), line) << notice.strategy;
    EXPECT_EQ(compaction_detail({kStrategyPruneToolResults, 2, 4, 900, 300}).dump(),
              "{\"from_round\":2,\"strategy\":\"prune_tool_results\",\"to_round\":4,\"tokens_after\":300,"
              "\"tokens_before\":900}");
}

TEST(CompactionRowsTest, GivesEachLiveNoticeItsOwnId) {
    const CompactionNotice dropped{kStrategyDropEarlierTurns, 0, 0, 10, 5};
    const CompactionNotice trimmed{kStrategyTrimOpening, 0, 0, 10, 5};
    const CompactionNotice pruned{kStrategyPruneToolResults, 0, 0, 10, 5};
    const std::vector<std::string> ids = {compaction_notice_id(dropped, 0), compaction_notice_id(trimmed, 1),
                                          compaction_notice_id(pruned, 2), compaction_notice_id(pruned, 3)};
    EXPECT_EQ(ids[0], "compaction-drop_earlier_turns-0-0-0");
    EXPECT_EQ(ids[3], "compaction-prune_tool_results-3-0-0");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        for (std::size_t j = i + 1; j < ids.size(); ++j) EXPECT_NE(ids[i], ids[j]);
    }
}

}  // namespace
}  // namespace vantorel::harness
