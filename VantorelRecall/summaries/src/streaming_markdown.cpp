#include "vantorel/summaries/streaming_markdown.hpp"

#include <unicode/uchar.h>

#include "moment_address.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::summaries {
namespace {

using common::next_utf8_step;

constexpr std::string_view kFence = "```";
constexpr std::size_t kMaximumImageLabel = 160;

bool isSpace(char32_t scalar) {
    return scalar == U'\t' || u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

bool isLineBreak(char32_t scalar) {
    return scalar == U'\n' || scalar == U'\v' || scalar == U'\f' || scalar == U'\r' || scalar == 0x85 ||
           scalar == 0x2028 || scalar == 0x2029;
}

// Spaces and tabs (and the other space separators) off both ends; line breaks never occur
// inside a line.
std::string_view trimmed(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seenText = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto step = next_utf8_step(text, at);
        if (!(step.valid && isSpace(step.scalar))) {
            if (!seenText) {
                begin = at;
                seenText = true;
            }
            end = at + step.length;
        }
        at += step.length;
    }
    return seenText ? text.substr(begin, end - begin) : std::string_view{};
}

bool startsWithSpaceOrTab(std::string_view text) {
    return !text.empty() && (text.front() == ' ' || text.front() == '\t');
}

std::vector<std::string> splitLines(std::string_view text) {
    std::string unified;
    unified.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            unified += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            unified += text[i];
        }
    }
    std::vector<std::string> lines(1);
    for (std::size_t at = 0; at < unified.size();) {
        const auto step = next_utf8_step(unified, at);
        if (step.valid && isLineBreak(step.scalar)) {
            lines.emplace_back();
        } else {
            lines.back().append(unified, at, step.length);
        }
        at += step.length;
    }
    return lines;
}

std::optional<std::string> fenceMatch(std::string_view line) {
    const auto text = trimmed(line);
    if (!text.starts_with(kFence)) {
        return std::nullopt;
    }
    return std::string(trimmed(text.substr(kFence.size())));
}

std::optional<MarkdownBlock::Heading> headingMatch(std::string_view line) {
    const auto text = trimmed(line);
    const std::size_t level = text.find_first_not_of('#');
    if (level == 0 || level == std::string_view::npos || level > 6 || !startsWithSpaceOrTab(text.substr(level))) {
        return std::nullopt;
    }
    return MarkdownBlock::Heading{static_cast<int>(level), std::string(trimmed(text.substr(level)))};
}

bool onlyWhiteSpace(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto step = next_utf8_step(text, at);
        if (!step.valid || !u_isUWhiteSpace(static_cast<UChar32>(step.scalar))) {
            return false;
        }
        at += step.length;
    }
    return true;
}

// The whole line, untrimmed: "![label](vantorel://moment/<id>)" and trailing white space.
std::optional<MarkdownBlock::MomentImage> momentImageMatch(std::string_view line) {
    if (!line.starts_with("![")) {
        return std::nullopt;
    }
    const std::size_t labelEnd = line.find_first_of("]\n", 2);
    if (labelEnd == std::string_view::npos || line[labelEnd] != ']') {
        return std::nullopt;
    }
    const auto label = line.substr(2, labelEnd - 2);
    if (common::count_scalars(label) > kMaximumImageLabel) {
        return std::nullopt;
    }
    auto rest = line.substr(labelEnd + 1);
    if (!rest.starts_with("(")) {
        return std::nullopt;
    }
    rest.remove_prefix(1);
    const auto id = momentAddressId(rest);
    if (!id) {
        return std::nullopt;
    }
    rest.remove_prefix(kMomentAddressPrefix.size() + id->size());
    if (!rest.starts_with(")") || !onlyWhiteSpace(rest.substr(1))) {
        return std::nullopt;
    }
    return MarkdownBlock::MomentImage{std::string(label), std::string(*id)};
}

bool isRule(std::string_view line) {
    const auto text = trimmed(line);
    if (text.size() < 3) {
        return false;
    }
    for (const char mark : {'-', '*', '_'}) {
        if (text.find_first_not_of(mark) == std::string_view::npos) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> bulletMatch(std::string_view line) {
    const auto text = trimmed(line);
    if (text.empty() || (text.front() != '-' && text.front() != '*' && text.front() != '+')) {
        return std::nullopt;
    }
    const auto rest = text.substr(1);
    if (!rest.empty() && !startsWithSpaceOrTab(rest)) {
        return std::nullopt;
    }
    return std::string(trimmed(rest));
}

std::optional<std::string> numberedMatch(std::string_view line) {
    const auto text = trimmed(line);
    std::size_t at = 0;
    while (at < text.size()) {
        const auto step = next_utf8_step(text, at);
        if (!step.valid || u_getNumericValue(static_cast<UChar32>(step.scalar)) == U_NO_NUMERIC_VALUE) {
            break;
        }
        at += step.length;
    }
    const auto rest = text.substr(at);
    if (at == 0 || !(rest == "." || rest.starts_with(". "))) {
        return std::nullopt;
    }
    return std::string(trimmed(rest.substr(1)));
}

std::optional<std::string> quoteMatch(std::string_view line) {
    const auto text = trimmed(line);
    if (!text.starts_with(">")) {
        return std::nullopt;
    }
    return std::string(trimmed(text.substr(1)));
}

bool startsAnotherBlock(std::string_view line) {
    return line.empty() || fenceMatch(line) || headingMatch(line) || momentImageMatch(line) || bulletMatch(line) ||
           numberedMatch(line) || quoteMatch(line) || isRule(line);
}

class BlockReader {
public:
    explicit BlockReader(std::string_view text) : lines_(splitLines(text)) {}

    std::vector<MarkdownBlock> read() {
        std::vector<MarkdownBlock> result;
        while (at_ < lines_.size()) {
            if (auto block = next()) {
                result.push_back(std::move(*block));
            }
        }
        return result;
    }

private:
    std::optional<MarkdownBlock> next() {
        const std::string& line = lines_[at_++];
        if (auto language = fenceMatch(line)) {
            return code(std::move(*language));
        }
        if (auto heading = headingMatch(line)) {
            heading->text += continuation();
            return MarkdownBlock{std::move(*heading)};
        }
        if (auto image = momentImageMatch(line)) {
            return MarkdownBlock{std::move(*image)};
        }
        if (isRule(line)) {
            return MarkdownBlock{MarkdownBlock::Rule{}};
        }
        if (auto item = bulletMatch(line)) {
            return MarkdownBlock{MarkdownBlock::BulletedList{items(std::move(*item), bulletMatch)}};
        }
        if (auto item = numberedMatch(line)) {
            return MarkdownBlock{MarkdownBlock::NumberedList{items(std::move(*item), numberedMatch)}};
        }
        if (auto quoted = quoteMatch(line)) {
            return MarkdownBlock{MarkdownBlock::Quote{joinedLines(items(std::move(*quoted), quoteMatch))}};
        }
        if (!line.empty()) {
            return MarkdownBlock{MarkdownBlock::Paragraph{line + continuation()}};
        }
        return std::nullopt;
    }

    MarkdownBlock code(std::string language) {
        std::vector<std::string> body;
        bool closed = false;
        while (at_ < lines_.size()) {
            const std::string& line = lines_[at_++];
            if (fenceMatch(line)) {
                closed = true;
                break;
            }
            body.push_back(line);
        }
        return MarkdownBlock{MarkdownBlock::Code{std::move(language), joinedLines(body), closed}};
    }

    template <class Matcher>
    std::vector<std::string> items(std::string first, Matcher match) {
        std::vector<std::string> collected{std::move(first)};
        while (at_ < lines_.size()) {
            auto item = match(lines_[at_]);
            if (!item) {
                break;
            }
            collected.push_back(std::move(*item));
            ++at_;
        }
        return collected;
    }

    std::string continuation() {
        std::string more;
        while (at_ < lines_.size() && !startsAnotherBlock(lines_[at_])) {
            more += '\n';
            more += lines_[at_++];
        }
        return more;
    }

    static std::string joinedLines(const std::vector<std::string>& lines) {
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            text += (i == 0 ? "" : "\n") + lines[i];
        }
        return text;
    }

    std::vector<std::string> lines_;
    std::size_t at_ = 0;
};

std::size_t occurrences(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) {
        return 0;
    }
    std::size_t count = 0;
    for (std::size_t at = text.find(pattern); at != std::string_view::npos;
         at = text.find(pattern, at + pattern.size())) {
        ++count;
    }
    return count;
}

bool unpairedItalics(std::string_view text) {
    std::size_t singles = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '*') {
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '*') {
            ++i;
        } else {
            ++singles;
        }
    }
    return singles % 2 == 1;
}

std::string stripIncompleteLink(std::string_view text) {
    const std::size_t open = text.rfind('[');
    if (open == std::string_view::npos) {
        return std::string(text);
    }
    const auto tail = text.substr(open);
    if (const std::size_t middle = tail.find("]("); middle != std::string_view::npos) {
        if (tail.find(')', middle + 2) != std::string_view::npos) {
            return std::string(text);
        }
        return std::string(text.substr(0, open)) + std::string(tail.substr(1, tail.find(']') - 1));
    }
    if (tail.find(']') != std::string_view::npos) {
        return std::string(text);
    }
    return std::string(text.substr(0, open)) + std::string(tail.substr(1));
}

}  // namespace

namespace StreamingMarkdown {

std::vector<MarkdownBlock> blocks(std::string_view text) {
    return BlockReader(text).read();
}

std::string rewriteMomentLinks(std::string_view text) {
    if (text.find(std::string("](") + std::string(kMomentAddressPrefix)) != std::string_view::npos) {
        return std::string(text);
    }
    std::string result;
    std::size_t copied = 0;
    for (std::size_t at = text.find(kMomentAddressPrefix); at != std::string_view::npos;
         at = text.find(kMomentAddressPrefix, at)) {
        const auto id = momentAddressId(text.substr(at));
        if (!id) {
            at += kMomentAddressPrefix.size();
            continue;
        }
        result.append(text.substr(copied, at - copied));
        result += "[moment](" + std::string(kMomentAddressPrefix) + std::string(*id) + ")";
        at += kMomentAddressPrefix.size() + id->size();
        copied = at;
    }
    result.append(text.substr(copied));
    return result;
}

std::string closeDanglingInlineMarkup(std::string_view text) {
    std::string closed = stripIncompleteLink(text);
    if (occurrences("`", closed) % 2 == 1) {
        closed += '`';
    }
    if (occurrences("**", closed) % 2 == 1) {
        closed += "**";
    }
    if (unpairedItalics(closed)) {
        closed += '*';
    }
    return closed;
}

}  // namespace StreamingMarkdown

}  // namespace vantorel::summaries
