// Markdown of text that may still be arriving (a model's answer while it streams): every update
// renders the whole text again. `blocks` splits it by a small line grammar into headings,
// paragraphs, moment images, lists, code, quotes and rules; `attributedInline` turns one
// block's text into runs with character styles (emphasis, strong emphasis, code spans, links)
// after closing what a half-received text leaves open. Nothing is ever read as HTML: markup the
// grammar does not know stays literal text. The summaries and chat views draw the blocks and
// runs themselves; links go through LinkPolicy before anything is opened.
// Threading: stateless pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantorel::summaries {

struct MarkdownBlock {
    struct Heading {
        int level = 1;  // 1..6
        std::string text;
        bool operator==(const Heading&) const = default;
    };
    struct Paragraph {
        std::string text;
        bool operator==(const Paragraph&) const = default;
    };
    struct MomentImage {
        std::string label;
        std::string momentID;
        bool operator==(const MomentImage&) const = default;
    };
    struct BulletedList {
        std::vector<std::string> items;
        bool operator==(const BulletedList&) const = default;
    };
    struct NumberedList {
        std::vector<std::string> items;
        bool operator==(const NumberedList&) const = default;
    };
    struct Code {
        std::optional<std::string> language;
        std::string text;
        bool closed = false;  // the closing fence has arrived
        bool operator==(const Code&) const = default;
    };
    struct Quote {
        std::string text;
        bool operator==(const Quote&) const = default;
    };
    struct Rule {
        bool operator==(const Rule&) const = default;
    };

    std::variant<Heading, Paragraph, MomentImage, BulletedList, NumberedList, Code, Quote, Rule> value;

    bool operator==(const MarkdownBlock&) const = default;
};

// Character styles of an inline run; they combine.
enum class InlineStyle : std::uint8_t {
    plain = 0,
    emphasis = 1,
    strong = 2,
    code = 4,
};
[[nodiscard]] constexpr InlineStyle operator|(InlineStyle a, InlineStyle b) noexcept {
    return static_cast<InlineStyle>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
[[nodiscard]] constexpr bool hasStyle(InlineStyle styles, InlineStyle wanted) noexcept {
    return (static_cast<std::uint8_t>(styles) & static_cast<std::uint8_t>(wanted)) != 0;
}

struct InlineRun {
    std::string text;
    InlineStyle style = InlineStyle::plain;
    std::string link;  // the address as written; empty when the run is not a link

    bool operator==(const InlineRun&) const = default;
};

namespace StreamingMarkdown {

[[nodiscard]] std::vector<MarkdownBlock> blocks(std::string_view text);
// Runs of one block's text; adjacent runs never share both style and link. White space and
// line breaks are kept as they are.
[[nodiscard]] std::vector<InlineRun> attributedInline(std::string_view text);
// A bare moment address becomes a link labelled "moment", unless the text already links one.
[[nodiscard]] std::string rewriteMomentLinks(std::string_view text);
// Drops a link that has not fully arrived (keeping its label) and closes an odd code span,
// strong or emphasis mark.
[[nodiscard]] std::string closeDanglingInlineMarkup(std::string_view text);

}  // namespace StreamingMarkdown

}  // namespace vantorel::summaries
