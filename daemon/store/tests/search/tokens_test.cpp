#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "vantorel/store/search/background_stats.hpp"
#include "vantorel/store/search/entity_candidates.hpp"
#include "vantorel/store/search/tokenize.hpp"

namespace vantorel::store {
namespace {

using Tokens = std::vector<std::string>;

TEST(Tokenize, SplitsLinesIntoCountableTokens) {
    struct Case {
        std::string line;
        Tokens expected;
    };
    for (const Case& c : {
             Case{"Build 2.3.1-rc failed: see job/42", {"build", "2.3.1-rc", "failed", "see", "job/42"}},
             Case{"2024 a", {}},
             Case{"A.B.", {"a.b"}},
             Case{std::string(33, 'x'), {}},
             Case{std::string(32, 'x'), {std::string(32, 'x')}},
             Case{"東京タワー", {"東京", "京タ", "タワ", "ワー"}},
             Case{"東", {}},
             Case{"東a京", {}},
             Case{"한국어", {"한국", "국어"}},
             Case{"-leading .trailing.", {"leading", "trailing"}},
             Case{"café über", {"caf", "ber"}},
             Case{"", {}},
         }) {
        EXPECT_EQ(tokenize(c.line), c.expected) << c.line;
    }
}

TEST(Tokenize, IdentifierTest) {
    struct Case {
        std::string text;
        bool expected;
    };
    for (const Case& c : {
             Case{"abc", false},
             Case{"1234-5678", false},
             Case{"rev1.2", true},
             Case{"src/lib", true},
             Case{"foo-bar", false},
             Case{"foo-bars", true},
             Case{"abc123", false},
             Case{"https://x", true},
             Case{std::string(30, 'a') + "/b/", false},
         }) {
        EXPECT_EQ(is_identifier_like(c.text), c.expected) << c.text;
    }
}

TEST(BackgroundStats, AdjustedCountsLeaveTheCardsOwnSlotOut) {
    const auto before = BackgroundStats::for_card(TextDfMeta{.watermark_ms = 1000, .slot_count = 9}, 2000);
    EXPECT_FALSE(before.includes_slot);
    EXPECT_EQ(before.slot_count, 9U);
    auto after = BackgroundStats::for_card(TextDfMeta{.watermark_ms = 2000, .slot_count = 9}, 2000);
    EXPECT_TRUE(after.includes_slot);
    after.token_df = {{"seen", 3}, {"zero", 0}};
    EXPECT_EQ(after.adjusted_token_df("seen"), 2U);
    EXPECT_EQ(after.adjusted_token_df("zero"), 0U);
    EXPECT_EQ(after.adjusted_token_df("absent"), 0U);
    EXPECT_EQ(BackgroundStats::for_card(std::nullopt, 0).slot_count, 0U);
    EXPECT_FALSE(BackgroundStats::for_card(std::nullopt, 0).includes_slot);
    EXPECT_EQ(clamp_df_count(-5), 0U);
    EXPECT_EQ(clamp_df_count(std::int64_t{1} << 40), 4294967295U);
}

TEST(EntityCandidates, KeepsRepeatedIdentifiersThatAreRareInTheCorpus) {
    BackgroundStats stats;
    stats.slot_count = 100;
    stats.token_df = {{"common-id.1", 500}, {"rare-id.2", 0}, {"rarer/path", 0}};
    const std::unordered_map<std::string, std::uint32_t> counts{
        {"rare-id.2", 3}, {"rarer/path", 6}, {"common-id.1", 3}, {"once/only", 1}, {"plainword", 9}};
    // once/only is seen once, plainword is no identifier, common-id.1 is expected more often
    // than it was seen; the more frequent rare token scores higher.
    EXPECT_EQ(entity_candidates(counts, stats, 16), (Tokens{"rarer/path", "rare-id.2"}));
    EXPECT_EQ(entity_candidates(counts, stats, 1), (Tokens{"rarer/path"}));
    EXPECT_TRUE(entity_candidates({{"common-id.1", 3}}, stats, 16).empty());
}

}  // namespace
}  // namespace vantorel::store
