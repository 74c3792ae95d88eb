#include <gtest/gtest.h>

#include "vantorel/store/search/line_dedup.hpp"
#include "vantorel/store/search/line_keys.hpp"
#include "vantorel/store/search/place_text.hpp"

namespace vantorel::store {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(LineText, NormaliseCanonicalAndKeys) {
    EXPECT_EQ(normalise_line("\t \u00a0\u00a0 Hello \u00a0world \n"), "Hello world");
    EXPECT_EQ(normalise_line("   "), "");
    const TextCase canonical_cases[] = {
        {"foo  bar", "foobar"},         {" x", "x"},       {"\uFB01le", "file"}, {"\uFF21\uFF22\uFF23", "ABC"},
        {"Build 42 - main", "Build 42-main"}, {"a , b", "a,b"}, {"foo bar", "foo bar"},
    };
    for (const auto& [input, expected] : canonical_cases) EXPECT_EQ(canonical(input), expected) << input;
    const TextCase key_cases[] = {
        {"Updated 3 minutes ago", "updated 3 minutes ago"},
        {"Updated 3 min ago", "updated # min ago"},
        {"12:05 pm", "#:# pm"},
        {"r2.10", "r#.#"},
    };
    for (const auto& [input, expected] : key_cases) EXPECT_EQ(dedup_key(input), expected) << input;
    EXPECT_EQ(dedup_key("Updated 4 min ago"), dedup_key("Updated 3 min ago"));
}

TEST(LineText, DedupFoldsDuplicatesAndKeepsTheLongestNearDuplicate) {
    LineDedup dedup;
    EXPECT_EQ(dedup.observe("a"), std::nullopt);
    EXPECT_EQ(dedup.observe("ab"), 0U);
    EXPECT_EQ(dedup.observe(" ab "), std::nullopt);
    EXPECT_EQ(dedup.observe("Release notes for version seven"), 1U);
    EXPECT_EQ(dedup.observe("Release notes for version seven (draft)"), std::nullopt);
    EXPECT_EQ(dedup.observe("Release notes for version seven"), std::nullopt);
    // Same twelve-character prefix, too little in common: a new entry; the prefix keeps the first.
    EXPECT_EQ(dedup.observe("Release notes: completely different text here"), 2U);
    EXPECT_EQ(dedup.observe("Release notes for version seven (draft) again"), std::nullopt);
    EXPECT_EQ(dedup.lines(), (std::vector<std::string>{"ab", "Release notes for version seven (draft) again",
                                                       "Release notes: completely different text here"}));
    EXPECT_EQ(dedup.counts(), (std::vector<std::uint32_t>{2, 4, 1}));
}

TEST(LineText, OpaqueIdsAndBrowserNoise) {
    const std::pair<const char*, bool> opaque[] = {
        {"/3f2a9c1e4b7d4e219a0b1c2d3e4f5a6b/", true}, {"0123456789abcdeX", true}, {"0123456789abcXYZ", false},
        {"12345", false}, {"3f2a9c1e-4b7d-4e21-9a0b-1c2d3e4f5a6b?x=hello-world", true}};
    for (const auto& [text, expected] : opaque) EXPECT_EQ(is_opaque_id(text), expected) << text;
    const std::pair<const char*, bool> noise[] = {{"  about:blank", true}, {"about:", false}, {"app:", false},
                                                  {"app:/x", false},       {"app://settings", true}, {" \t", true},
                                                  {"Inbox", false}};
    for (const auto& [text, expected] : noise) EXPECT_EQ(is_chrome_noise(text), expected) << text;
}

TEST(LineText, ShortPlacesAndClipping) {
    const std::string long_title(85, 'x');
    const TextCase places[] = {
        {"file:///Users/me/Documents/Q3%20plan.pdf", "Q3 plan.pdf"},
        {"file:///", "/"},
        {"http://wiki/", "wiki"},
        {"https://wiki/orders/3f2a9c1e-4b7d-4e21-9a0b-1c2d3e4f5a6b/items/?page=2", "wiki/orders/…/items?page=2"},
        {"  Quarterly plan  ", "Quarterly plan"},
        {long_title, std::string(79, 'x') + "…"},
    };
    for (const auto& [input, expected] : places) EXPECT_EQ(shorten_place(input), expected) << input;
    const std::string ninety(90, 'e');
    EXPECT_EQ(clip(ninety, 90), ninety);
    EXPECT_EQ(clip(ninety, 89), std::string(88, 'e') + "…");
    EXPECT_EQ(clip("ääää", 3), "ää…");
    EXPECT_EQ(fold_for_match(" Ｑ3  Plan\u00a0Ä "), "q3planä");
}

}  // namespace
}  // namespace vantorel::store
