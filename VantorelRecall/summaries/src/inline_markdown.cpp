// The inline half of the Markdown renderer: a small recursive parser over emphasis, strong
// emphasis, code spans, links and backslash escapes. Markup without its partner stays literal,
// so a half-received text always yields runs.
#include <cctype>

#include "vantorel/summaries/streaming_markdown.hpp"

namespace vantorel::summaries {
namespace {

bool isAsciiPunctuation(char c) {
    return std::ispunct(static_cast<unsigned char>(c)) != 0;
}

bool isAsciiAlphanumeric(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

std::size_t runLength(std::string_view text, std::size_t at, char mark) {
    std::size_t length = 0;
    while (at + length < text.size() && text[at + length] == mark) {
        ++length;
    }
    return length;
}

class InlineParser {
public:
    std::vector<InlineRun> parse(std::string_view text) {
        parseSpan(text, InlineStyle::plain, {});
        return std::move(runs_);
    }

private:
    void parseSpan(std::string_view text, InlineStyle style, const std::string& link) {
        std::string literal;
        auto flush = [&] {
            emit(std::move(literal), style, link);
            literal.clear();
        };
        for (std::size_t at = 0; at < text.size();) {
            const char c = text[at];
            if (c == '\\' && at + 1 < text.size() && isAsciiPunctuation(text[at + 1])) {
                literal += text[at + 1];
                at += 2;
                continue;
            }
            if (c == '`') {
                if (const auto end = codeSpan(text, at, style, link, flush)) {
                    at = *end;
                    continue;
                }
                const std::size_t ticks = runLength(text, at, '`');
                literal.append(ticks, '`');
                at += ticks;
                continue;
            }
            if (c == '*' || c == '_') {
                if (const auto end = emphasis(text, at, style, link, flush)) {
                    at = *end;
                    continue;
                }
                const std::size_t marks = runLength(text, at, c);
                literal.append(marks, c);
                at += marks;
                continue;
            }
            if (c == '[' && link.empty()) {
                if (const auto end = inlineLink(text, at, style, flush)) {
                    at = *end;
                    continue;
                }
            }
            literal += c;
            ++at;
        }
        flush();
    }

    // A run of n backticks up to the next run of exactly n; the content is literal.
    template <class Flush>
    std::optional<std::size_t> codeSpan(std::string_view text, std::size_t at, InlineStyle style,
                                        const std::string& link, Flush& flush) {
        const std::size_t ticks = runLength(text, at, '`');
        for (std::size_t close = text.find('`', at + ticks); close != std::string_view::npos;) {
            const std::size_t length = runLength(text, close, '`');
            if (length == ticks) {
                flush();
                emit(std::string(text.substr(at + ticks, close - at - ticks)), style | InlineStyle::code, link);
                return close + ticks;
            }
            close = text.find('`', close + length);
        }
        return std::nullopt;
    }

    // "*" emphasis, "**" strong, "***" both; "_" the same, but never inside a word so that
    // snake_case names stay as written.
    template <class Flush>
    std::optional<std::size_t> emphasis(std::string_view text, std::size_t at, InlineStyle style,
                                        const std::string& link, Flush& flush) {
        const char mark = text[at];
        const std::size_t run = runLength(text, at, mark);
        const std::size_t width = std::min<std::size_t>(run, 3);
        const std::size_t innerStart = at + width;
        if (innerStart >= text.size() || isBlank(text[innerStart])) {
            return std::nullopt;
        }
        if (mark == '_' && at > 0 && isAsciiAlphanumeric(text[at - 1])) {
            return std::nullopt;
        }
        for (std::size_t close = innerStart; close < text.size();) {
            if (text[close] == '`') {
                // Marks inside a code span never close emphasis outside it.
                const std::size_t ticks = runLength(text, close, '`');
                const std::size_t end = text.find(std::string(ticks, '`'), close + ticks);
                close = end == std::string_view::npos ? close + ticks : end + ticks;
                continue;
            }
            if (text[close] != mark) {
                close += text[close] == '\\' ? 2 : 1;
                continue;
            }
            const std::size_t length = runLength(text, close, mark);
            const bool closes =
                (width == 3 ? length >= 3 : length == width) && !isBlank(text[close - 1]) &&
                !(mark == '_' && close + length < text.size() && isAsciiAlphanumeric(text[close + length]));
            if (closes && close > innerStart) {
                flush();
                const InlineStyle added = width == 1   ? InlineStyle::emphasis
                                          : width == 2 ? InlineStyle::strong
                                                       : InlineStyle::emphasis | InlineStyle::strong;
                parseSpan(text.substr(innerStart, close - innerStart), style | added, link);
                return close + width;
            }
            close += length;
        }
        return std::nullopt;
    }

    // "[label](address)" or "[label](address "title")"; the label may hold brackets in pairs.
    template <class Flush>
    std::optional<std::size_t> inlineLink(std::string_view text, std::size_t at, InlineStyle style, Flush& flush) {
        int depth = 0;
        std::size_t labelEnd = std::string_view::npos;
        for (std::size_t i = at; i < text.size(); ++i) {
            if (text[i] == '\\') {
                ++i;
            } else if (text[i] == '[') {
                ++depth;
            } else if (text[i] == ']' && --depth == 0) {
                labelEnd = i;
                break;
            }
        }
        if (labelEnd == std::string_view::npos || labelEnd + 1 >= text.size() || text[labelEnd + 1] != '(') {
            return std::nullopt;
        }
        depth = 1;
        std::size_t addressEnd = std::string_view::npos;
        for (std::size_t i = labelEnd + 2; i < text.size(); ++i) {
            if (text[i] == '(') {
                ++depth;
            } else if (text[i] == ')' && --depth == 0) {
                addressEnd = i;
                break;
            }
        }
        if (addressEnd == std::string_view::npos) {
            return std::nullopt;
        }
        auto destination = text.substr(labelEnd + 2, addressEnd - labelEnd - 2);
        while (!destination.empty() && isBlank(destination.front())) {
            destination.remove_prefix(1);
        }
        if (destination.starts_with("<") && destination.find('>') != std::string_view::npos) {
            destination = destination.substr(1, destination.find('>') - 1);
        } else {
            destination = destination.substr(0, std::min(destination.find_first_of(" \t\n"), destination.size()));
        }
        if (destination.empty()) {
            return std::nullopt;
        }
        flush();
        parseSpan(text.substr(at + 1, labelEnd - at - 1), style, std::string(destination));
        return addressEnd + 1;
    }

    void emit(std::string text, InlineStyle style, const std::string& link) {
        if (text.empty()) {
            return;
        }
        if (!runs_.empty() && runs_.back().style == style && runs_.back().link == link) {
            runs_.back().text += text;
            return;
        }
        runs_.push_back({std::move(text), style, link});
    }

    std::vector<InlineRun> runs_;
};

}  // namespace

namespace StreamingMarkdown {

std::vector<InlineRun> attributedInline(std::string_view text) {
    return InlineParser().parse(closeDanglingInlineMarkup(rewriteMomentLinks(text)));
}

}  // namespace StreamingMarkdown

}  // namespace vantorel::summaries
