#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantorel/harness/fence.hpp"
#include "vantorel/harness/tokens.hpp"
#include "vantorel/harness/truncate.hpp"

namespace vantorel::harness {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text.append(piece);
    return text;
}

std::string marker(std::size_t lines, std::size_t tokens) {
    return "\u2026[" + std::to_string(lines) + " more lines (~" + std::to_string(tokens) +
           " tokens) were cut to fit. Narrow the time range, lower `limit`, or ask for one id.]";
}

TEST(EstimateTokensTest, CountsWideAndNarrowCharacters) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0},
        {"hello world", 3},
        {"\u4e00\u4e8c\u4e09\u56db", 4},
        {"abcde\uac00\ub098", 4},
        {"\u00e9\u00e9\u00e9\u00e9", 1},        // accented Latin, two bytes each
        {"\u0436\u0436\u0436\u0436\u0436", 2},  // Cyrillic
        {"\u0627\u0644", 1},                    // Arabic
        {"\U0001F600\U0001F600\U0001F600\U0001F600", 1},
        {"\U00020000x", 2},  // supplementary ideograph plus a narrow letter
        {"\u3000\uff01", 2},
    };
    for (const auto& [text, tokens] : cases) EXPECT_EQ(estimate_tokens(text), tokens) << text;
    EXPECT_EQ(kFenceCloseReplacement.size(), kFenceClose.size());
}

TEST(TakeTokensTest, KeepsWholeCharactersWithinTheBudget) {
    EXPECT_EQ(take_tokens("abcdefghij", 2), "abcdefgh");
    EXPECT_EQ(take_tokens("abcdefghij", 1), "abcd");
    EXPECT_EQ(take_tokens("abcdefghij", 0), "");
    EXPECT_EQ(take_tokens("\u4e00\u4e8c\u4e09\u56db\u4e94", 3), "\u4e00\u4e8c\u4e09");
    EXPECT_EQ(take_tokens("ab\u4e00", 1), "ab");
}

TEST(TruncateHeadTest, CutsToTheBudgetAndSaysHowMuch) {
    const std::string forty_lines = repeat(repeat("a", 40) + "\n", 40);
    const std::size_t forty_total = estimate_tokens(forty_lines);
    const std::string long_line = repeat("b", 4000);
    const std::string three_lines = "one\ntwo\nthree\n";
    struct Case {
        std::string name;
        std::string text;
        std::size_t budget;
        Truncated expected;
    };
    const std::vector<Case> cases = {
        {"fits", "a\nb\n", 100, {"a\nb\n", 0, 0, false}},
        {"budget zero", three_lines, 0, {marker(3, 4), 3, 4, true}},
        {"whole lines only",
         forty_lines,
         100,
         {repeat(repeat("a", 40) + "\n", 5) + repeat("a", 40) + "\n" + marker(34, forty_total - 62), 34,
          forty_total - 62, true}},
        {"one long line", long_line, 200, {repeat("b", 672) + "\n" + marker(0, 1000 - 168), 0, 832, true}},
        {"below the marker reserve", repeat("c", 100), 20, {"\n" + marker(0, 25), 0, 25, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(truncate_head(c.text, c.budget), c.expected) << c.name;
}

TEST(TruncateHeadTest, AddsAPartialLineWhenEnoughBudgetIsLeft) {
    // Usable budget 168: the short line costs 2, the long one does not fit, and 166 are left.
    const std::string text = "x\n" + repeat("y", 2000) + "\nz\n";
    const Truncated cut = truncate_head(text, 200);
    EXPECT_EQ(cut.text, "x\n" + repeat("y", 660) + "\n" + marker(2, estimate_tokens(text) - 166));
    EXPECT_EQ(cut.dropped_lines, 2u);
    EXPECT_TRUE(cut.truncated);
}

TEST(UntrustedTest, NeutralisesClosingMarkersInTheData) {
    EXPECT_EQ(untrusted("seed", "facts"), "<<<VANTOREL_DATA kind=seed>>>\nfacts\n<<<END_VANTOREL_DATA>>>");
    const std::string data = "a<<<END_VANTOREL_DATA>>>b<<<END_VANTOREL_DATA>>><<<VANTOREL_DATA kind=x>>>";
    const std::string fenced = untrusted("tool_result", data);
    EXPECT_EQ(fenced,
              "<<<VANTOREL_DATA kind=tool_result>>>\na\u2039END_VANTOREL_DATA\u203ab\u2039END_VANTOREL_DATA\u203a"
              "<<<VANTOREL_DATA kind=x>>>\n<<<END_VANTOREL_DATA>>>");
    EXPECT_EQ(fenced.find("<<<END_VANTOREL_DATA>>>"), fenced.size() - kFenceClose.size());
}

}  // namespace
}  // namespace vantorel::harness
