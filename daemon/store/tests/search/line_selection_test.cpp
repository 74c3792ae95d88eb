#include "vantorel/store/search/line_selection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantorel/store/search/line_keys.hpp"

namespace vantorel::store {
namespace {

using Chosen = std::vector<std::vector<std::size_t>>;

TEST(LineKeys, NormaliseAndDuplicateKeys) {
    EXPECT_EQ(normalise_line("\t Hello\u00a0\u00a0 world \n"), "Hello world");
    EXPECT_EQ(normalise_line("   "), "");
    struct Case {
        std::string line;
        std::string key;
    };
    for (const Case& c : {
             Case{"Updated 3 minutes ago", "updated 3 minutes ago"},
             Case{"Updated 3 min ago", "updated # min ago"},
             Case{"12:05 PM", "#:# pm"},
             Case{"r2.10", "r#.#"},
             Case{"Build 42 - main", "build #-main"},
             Case{"ﬁle ＡＢＣ", "file abc"},
             Case{"ΟΔΟΣ", "οδος"},
         }) {
        EXPECT_EQ(dedup_key(c.line), c.key) << c.line;
    }
    EXPECT_EQ(dedup_key("Updated 4 min ago"), dedup_key("Updated 3 min ago"));
}

TEST(NearDupIndex, FlagsLaterSimilarLines) {
    NearDupIndex index;
    EXPECT_FALSE(index.insert("Project Plan  Q3"));
    EXPECT_TRUE(index.insert("project plan q3"));
    EXPECT_FALSE(index.insert("Quarterly budget review for the design team"));
    EXPECT_TRUE(index.insert("Quarterly budget review for the design team."));
    EXPECT_FALSE(index.insert("Something entirely different"));
    EXPECT_FALSE(index.insert("abc"));
    EXPECT_FALSE(index.insert("abc"));  // too short to store or judge
}

BackgroundStats corpus(std::uint32_t slots, std::unordered_map<std::string, std::uint32_t> line_df = {}) {
    BackgroundStats stats;
    stats.slot_count = slots;
    stats.line_df = std::move(line_df);
    return stats;
}

TEST(SelectLines, FurnitureNeedsEnoughSlots) {
    const std::vector<LineGroup> groups{{{"File Edit View", "Deploy release-4.2 to staging", "Inbox"}, {}}};
    const std::string menu = dedup_key(normalise_line("File Edit View"));
    const std::string inbox = dedup_key(normalise_line("Inbox"));
    // Fewer than 8 slots: nothing is furniture.
    EXPECT_EQ(select_lines(groups, corpus(7, {{menu, 7}, {inbox, 7}}), 1000, 1000), (Chosen{{0, 1, 2}}));
    // 10 slots: df 4 is furniture, 3 is not.
    EXPECT_EQ(select_lines(groups, corpus(10, {{menu, 4}, {inbox, 3}}), 1000, 1000), (Chosen{{1, 2}}));
    // 30 slots: the line needs df 6.
    EXPECT_EQ(select_lines(groups, corpus(30, {{menu, 5}, {inbox, 6}}), 1000, 1000), (Chosen{{0, 1}}));
}

TEST(SelectLines, FirstLinesThenGreedyCoverage) {
    const std::vector<LineGroup> groups{
        {{"Release checklist for version 4.2", "!!!", "a b c"}, {}},
        // Only a near-duplicate of the first group's line: still this group's first line.
        {{"release checklist for version 4.2"}, {}},
        // A first line above the cap is taken; nothing else of the group is then added.
        {{"A very long first line about the quarterly planning meeting notes", "second line here"}, {}},
        {{"zeta alpha", "beta gamma delta"}, {5, 1}},
    };
    const Chosen chosen = select_lines(groups, corpus(0), 10000, 40);
    EXPECT_EQ(chosen, (Chosen{{0}, {0}, {0}, {0, 1}}));
    // Lines without tokens ("!!!", single letters) are never added for coverage.
    EXPECT_EQ(select_lines(groups, corpus(0), 0, 40), (Chosen{{}, {}, {}, {}}));
    EXPECT_TRUE(select_lines({}, corpus(0), 100, 100).empty());
}

TEST(SelectLines, BudgetLimitsFirstLinesByScore) {
    const std::vector<LineGroup> groups{{{"common words"}, {}}, {{"deploy-id.42 build/7"}, {}}};
    BackgroundStats stats = corpus(10);
    stats.token_df = {{"common", 10}, {"words", 10}};
    // Only one first line fits; the rarer, identifier-like one wins.
    EXPECT_EQ(select_lines(groups, stats, 20, 100), (Chosen{{}, {0}}));
}

}  // namespace
}  // namespace vantorel::store
