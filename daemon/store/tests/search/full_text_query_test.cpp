#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vantorel/store/search/index_text.hpp"
#include "vantorel/store/search/match_query.hpp"

namespace vantorel::store {
namespace {

TEST(IndexText, WritesRunsAsPairsPlusTheirLastCharacter) {
    struct Case {
        std::string input;
        std::string expected;
    };
    for (const Case& c : {
             Case{"", ""},
             Case{"hello, world", "hello, world"},
             Case{"東", "東 "},
             Case{"東京", "東京 京 "},
             Case{"a 東", "a 東 "},
             Case{"a東京b", "a 東京 京 b"},
             Case{"東京タワー", "東京 京タ タワ ワー ー "},
             Case{"々〇", "々〇 〇 "},
             Case{"한국어 단어", "한국어 단어"},
         }) {
        EXPECT_EQ(index_text(c.input), c.expected) << c.input;
    }
}

TEST(MatchQuery, QuotesEveryTerm) {
    struct Case {
        std::string query;
        std::optional<std::string> expected;
    };
    for (const Case& c : {
             Case{"", std::nullopt},
             Case{"   \t\u3000", std::nullopt},
             Case{"-- !? \"\"", std::nullopt},
             Case{"hello world", R"("hello" AND "world")"},
             Case{"foo-bar baz", R"("foo bar" AND "baz")"},
             Case{"don't", R"("don't")"},
             Case{"user_name", R"("user_name")"},
             Case{"東", R"("東"*)"},
             Case{"東京タワー", R"("東京 京タ タワ ワー")"},
             Case{"東京abc", R"("東京" AND "abc")"},
             Case{"abc東京", R"("abc" AND "東京")"},
             Case{"\"quoted\"", R"("quoted")"},
             Case{"\"two words\"", R"("two" AND "words")"},
             // Full-text syntax typed by the user stays plain text.
             Case{"a OR b*", R"("a" AND "OR" AND "b")"},
             Case{"text:(NEAR x)", R"("text NEAR" AND "x")"},
             Case{"한국어 café ٣", R"("한국어" AND "café" AND "٣")"},
             Case{"東-京", R"("東"* AND "京"*)"},
             // A word of apostrophes and underscores holds nothing the index splits out.
             Case{"fox _ ' Ⓐ", R"("fox")"},
             Case{"_ __ ''", std::nullopt},
             Case{"O'Brien __init__", R"("O'Brien" AND "__init__")"},
             Case{"a-_-b", R"("a b")"},
         }) {
        const auto expression = match_query(c.query);
        EXPECT_EQ(expression ? std::optional(expression->text) : std::nullopt, c.expected) << c.query;
    }
}

TEST(MatchQuery, CountsTheWordsOfEveryTerm) {
    for (const auto& [query, words] : std::vector<std::pair<std::string, std::size_t>>{
             {"hello world", 2}, {"v2.3.1 notes", 4}, {"東", 1}, {"東京タワー", 4}, {"fox _", 1}}) {
        ASSERT_TRUE(match_query(query)) << query;
        EXPECT_EQ(match_query(query)->words, words) << query;
    }
}

TEST(MatchQuery, QuoteDoublesInnerQuotes) {
    EXPECT_EQ(quote("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(quote(""), "\"\"");
}

}  // namespace
}  // namespace vantorel::store
