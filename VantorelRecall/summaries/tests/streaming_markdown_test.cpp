#include "vantorel/summaries/streaming_markdown.hpp"

#include <gtest/gtest.h>

#include "vantorel/summaries/link_policy.hpp"

namespace vantorel::summaries {
namespace {

namespace M = StreamingMarkdown;
using B = MarkdownBlock;

B heading(int level, std::string text) {
    return {B::Heading{level, std::move(text)}};
}
B paragraph(std::string text) {
    return {B::Paragraph{std::move(text)}};
}
B bullets(std::vector<std::string> items) {
    return {B::BulletedList{std::move(items)}};
}
B numbers(std::vector<std::string> items) {
    return {B::NumberedList{std::move(items)}};
}
B code(std::string language, std::string text, bool closed) {
    return {B::Code{std::move(language), std::move(text), closed}};
}
B quote(std::string text) {
    return {B::Quote{std::move(text)}};
}
B image(std::string label, std::string id) {
    return {B::MomentImage{std::move(label), std::move(id)}};
}
const B rule{B::Rule{}};

TEST(StreamingMarkdownTest, LineGrammar) {
    const struct {
        std::string text;
        std::vector<B> expected;
    } cases[] = {
        {"", {}},
        {"\n\n", {}},
        {"# Title", {heading(1, "Title")}},
        {"####### seven", {paragraph("####### seven")}},
        {"#letter", {paragraph("#letter")}},
        {"#", {paragraph("#")}},
        {"## Head\nmore", {heading(2, "Head\nmore")}},
        {"## Head\n\nmore", {heading(2, "Head"), paragraph("more")}},
        {"```swift\nlet a\nlet b", {code("swift", "let a\nlet b", false)}},
        {"```swift\nlet a\n```\nafter", {code("swift", "let a", true), paragraph("after")}},
        {"```\n  kept  ", {code("", "  kept  ", false)}},
        {"---", {rule}},
        {"***", {rule}},
        {"___", {rule}},
        {"--", {paragraph("--")}},
        {"- - -", {bullets({"- -"})}},
        {"-", {bullets({""})}},
        {"- a\n* b\n+ c", {bullets({"a", "b", "c"})}},
        {"- a\n\n- b", {bullets({"a"}), bullets({"b"})}},
        {"1. one\n2. two", {numbers({"one", "two"})}},
        {"1) one", {paragraph("1) one")}},
        {"1.x", {paragraph("1.x")}},
        {"\u0663. arabic-indic three", {numbers({"arabic-indic three"})}},
        {">a\n> b", {quote("a\nb")}},
        {"![shot](vantorel://moment/ab-12)  ", {image("shot", "ab-12")}},
        {"![" + std::string(161, 'x') + "](vantorel://moment/a)",
         {paragraph("![" + std::string(161, 'x') + "](vantorel://moment/a)")}},
        {" ![shot](vantorel://moment/a)", {paragraph(" ![shot](vantorel://moment/a)")}},
        {"![shot](vantorel://moment/a b)", {paragraph("![shot](vantorel://moment/a b)")}},
        {"para one\n  second line\n- item", {paragraph("para one\n  second line"), bullets({"item"})}},
        {"   \ntext", {paragraph("   \ntext")}},
        {"a\r\nb\rc\n\nd", {paragraph("a\nb\nc"), paragraph("d")}},
        {"a\u2028b", {paragraph("a\nb")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(M::blocks(c.text), c.expected) << c.text;
    }
}

TEST(StreamingMarkdownTest, ClosingDanglingMarkupOnPartialText) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a `code", "a `code`"},
        {"a **bold", "a **bold**"},
        {"a *it", "a *it*"},
        {"**a** **b**", "**a** **b**"},
        {"see [the docs](https://exa", "see the docs"},
        {"see [the docs](https://example.org) and more", "see [the docs](https://example.org) and more"},
        {"see [the do", "see the do"},
        {"see [the docs]", "see [the docs]"},
        {"***", "******"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(M::closeDanglingInlineMarkup(text), expected) << text;
    }
}

TEST(StreamingMarkdownTest, MomentAddressesBecomeLinksUnlessOneIsLinkedAlready) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"at vantorel://moment/ab-1.", "at [moment](vantorel://moment/ab-1)."},
        {"vantorel://moment/ then", "vantorel://moment/ then"},
        {"vantorel://moment/a and [x](vantorel://moment/b)", "vantorel://moment/a and [x](vantorel://moment/b)"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(M::rewriteMomentLinks(text), expected) << text;
    }
}

TEST(StreamingMarkdownTest, InlineRunsCarryStylesAndLinks) {
    using S = InlineStyle;
    const struct {
        std::string_view text;
        std::vector<InlineRun> runs;
    } cases[] = {
        {"plain  text\nnext", {{"plain  text\nnext", S::plain, ""}}},
        {"a *b* **c** ***d***",
         {{"a ", S::plain, ""},
          {"b", S::emphasis, ""},
          {" ", S::plain, ""},
          {"c", S::strong, ""},
          {" ", S::plain, ""},
          {"d", S::emphasis | S::strong, ""}}},
        {"**bold *both* bold**",
         {{"bold ", S::strong, ""}, {"both", S::strong | S::emphasis, ""}, {" bold", S::strong, ""}}},
        {"use `a*b*c` here", {{"use ", S::plain, ""}, {"a*b*c", S::code, ""}, {" here", S::plain, ""}}},
        {"snake_case_name and _it_", {{"snake_case_name and ", S::plain, ""}, {"it", S::emphasis, ""}}},
        {"2 * 3 * 4", {{"2 * 3 * 4", S::plain, ""}}},
        {"\\*not\\*", {{"*not*", S::plain, ""}}},
        {"go [**here**](https://example.org/a_(b)) now",
         {{"go ", S::plain, ""}, {"here", S::strong, "https://example.org/a_(b)"}, {" now", S::plain, ""}}},
        // Streaming: the unfinished link shows its label, the open strong mark is closed.
        {"**see [docs](https://ex", {{"see docs", S::strong, ""}}},
        {"at vantorel://moment/m-1", {{"at ", S::plain, ""}, {"moment", S::plain, "vantorel://moment/m-1"}}},
        // Markup of other languages stays text.
        {"<b>x</b> <a href=\"javascript:x\">y</a>", {{"<b>x</b> <a href=\"javascript:x\">y</a>", S::plain, ""}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(M::attributedInline(c.text), c.runs) << c.text;
    }
}

TEST(LinkPolicyTest, OnlyMomentAndWebAddressesOpen) {
    using K = OpenableLink::Kind;
    const std::pair<std::string_view, std::optional<OpenableLink>> cases[] = {
        {"vantorel://moment/abc-12", OpenableLink{K::moment, "abc-12"}},
        {"https://example.org/x?y", OpenableLink{K::web, "https://example.org/x?y"}},
        {"HTTP://example.org", OpenableLink{K::web, "HTTP://example.org"}},
        {"vantorel://moment/", std::nullopt},
        {"vantorel://moment/../settings", std::nullopt},
        {"vantorel://moment/abc?x=1", std::nullopt},
        {"vantorel://moment/abc/", std::nullopt},
        {"vantorel://settings", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"https://", std::nullopt},
        {"https:///path", std::nullopt},
        {"https://exa mple.org", std::nullopt},
        {"https://example.org/\n", std::nullopt},
        {"vantorel-slot://12", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [address, expected] : cases) {
        EXPECT_EQ(openableLink(address), expected) << address;
    }
}

}  // namespace
}  // namespace vantorel::summaries
