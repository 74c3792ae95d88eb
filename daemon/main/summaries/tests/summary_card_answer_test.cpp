// Reading model-written slot cards: the card grammar over the answer's first object and the
// normalisation of its texts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/daemon/summaries/summary_card_answer.hpp"

namespace vantorel::daemon {
namespace {

using store::T2CardV2;
using store::T2Entity;
using store::T2Thread;

T2Thread prose_thread(std::string prose) {
    return T2Thread{.name = {}, .prose = std::move(prose), .moment_ids = {}};
}

TEST(ParseT2Card, AcceptsTheGrammarAndRejectsEveryViolation) {
    const struct {
        std::string_view answer;
        bool parses;
    } cases[] = {
        {"FINAL\n{\"title\":\"Fixing the build\"}\nThat is all I could see.", true},
        {"I looked at {the logs}. FINAL {\"title\":\"x\"}", false},
        {"{\"title\":\"x\",\"description\":\"line\nbreak\"}", false},
        {"{\"title\":\"x\",\"description\":\"line\\nbreak\"}", true},
        {"{\"title\":\"   \"}", false},
        {"{\"description\":\"no title\"}", false},
        {"{\"title\":7}", false},
        {"{\"title\":\"x\",\"threads\":null}", false},
        {"{\"title\":\"x\",\"threads\":[]}", true},
        {"{\"title\":\"x\",\"description\":null}", false},
        {"{\"title\":\"x\",\"decisions\":[\"a\",3]}", false},
        {"{\"title\":\"x\",\"threads\":[\"just a string\"]}", false},
        {"{\"title\":\"x\",\"threads\":[[\"n\",\"p\",[\"m1\"],\"extra\"]]}", false},
        {"{\"title\":\"x\",\"threads\":[{}]}", true},
        {"{\"title\":\"x\",\"entities\":[{\"kind\":\"file\"}]}", false},
        {"{\"title\":\"x\",\"entities\":[[]]}", false},
        {"{\"title\":\"x\",\"entities\":[[\"a\",\"b\",\"c\",\"d\"]]}", false},
        {"{\"title\":\"x\",\"confidence\":\"0.5\"}", false},
        {"{\"title\":\"x\",\"confidence\":true}", false},
        {"{\"title\":\"x\",\"category\":null,\"confidence\":null}", true},
        {"{\"title\":\"x\",}", false},
        {"{'title':'x'}", false},
        {"{\"title\":\"x\",\"confidence\":NaN}", false},
        {"{\"title\":\"x\" /* note */}", false},
        {"{\"title\":\"x\",\"anything\":{\"else\":[1,2]}}", true},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_t2_card_v2(c.answer).has_value(), c.parses) << c.answer;
}

TEST(ParseT2Card, NestingIsBoundedAt128Levels) {
    const auto nested = [](std::size_t levels) {
        return "{\"title\":\"x\",\"extra\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    };
    EXPECT_TRUE(parse_t2_card_v2(nested(128)).has_value());
    EXPECT_FALSE(parse_t2_card_v2(nested(129)).has_value());
}

TEST(ParseT2Card, NormalisesTextsAndKeepsTheRestAsWritten) {
    const auto card = parse_t2_card_v2(R"({"title":"  Review\tthe\nplan ","title_note":1,
        "description":"  two\t\tspaced\n words ","category":"not-a-listed-one","confidence":1,
        "threads":[["  A  name ","some\u00a0 prose",["m1","m1"]],{"name":"n2"}],
        "entities":[{"text":" repo/x ","kind":null},["err 42","error","m9"]],
        "decisions":[" keep "],"not_captured":["the result"]})");
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->title, "Review\tthe\nplan");
    EXPECT_EQ(card->description, "two spaced words");
    EXPECT_EQ(card->category, "not-a-listed-one");
    EXPECT_EQ(card->confidence, 1.0F);
    EXPECT_EQ(card->threads,
              (std::vector<T2Thread>{{.name = "A name", .prose = "some prose", .moment_ids = {"m1", "m1"}},
                                     {.name = "n2", .prose = "", .moment_ids = {}}}));
    EXPECT_EQ(card->entities, (std::vector<T2Entity>{{.text = " repo/x ", .kind = std::nullopt, .moment_id = {}},
                                                     {.text = "err 42", .kind = "error", .moment_id = "m9"}}));
    EXPECT_EQ(card->decisions, std::vector<std::string>{" keep "});
    EXPECT_EQ(card->not_captured, std::vector<std::string>{"the result"});
}

TEST(ParseT2Card, ABareTitleGivesAnOtherwiseEmptyCard) {
    const auto card = parse_t2_card_v2("{\"title\":\"  word \"}");
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(*card, T2CardV2{.title = "word"});
}

TEST(ParseT2Card, ALaterDuplicateKeyWinsAndConfidenceKeepsItsValue) {
    const auto card = parse_t2_card_v2(R"({"title":"first","confidence":1.7,"title":"second"})");
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->title, "second");
    EXPECT_EQ(card->confidence, 1.7F);
}

TEST(ParseT2Card, BulletsStandInForMissingThreads) {
    const auto from_bullets = parse_t2_card_v2(R"({"title":"x","threads":[],"bullets":["a"," ",3,"b "]})");
    ASSERT_TRUE(from_bullets.has_value());
    EXPECT_EQ(from_bullets->threads, (std::vector<T2Thread>{prose_thread("a"), prose_thread("b")}));

    const auto as_string = parse_t2_card_v2(R"({"title":"x","bullets":"a, b"})");
    ASSERT_TRUE(as_string.has_value());
    EXPECT_TRUE(as_string->threads.empty());

    const auto beside_threads = parse_t2_card_v2(R"({"title":"x","threads":[["n","p"]],"bullets":["a"]})");
    ASSERT_TRUE(beside_threads.has_value());
    EXPECT_EQ(beside_threads->threads, (std::vector<T2Thread>{{.name = "n", .prose = "p", .moment_ids = {}}}));
}

TEST(ParseT2Card, TheDescriptionIsClippedTo400Characters) {
    const std::string long_text(450, 'e');
    const auto card = parse_t2_card_v2("{\"title\":\"x\",\"description\":\"" + long_text + "\"}");
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->description, std::string(399, 'e') + "\u2026");
}

}  // namespace
}  // namespace vantorel::daemon
