#include "vantorel/harness/wire.hpp"

#include <fmt/format.h>

#include "vantorel/common/strict_json.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::harness {

namespace {

constexpr std::string_view kFinalKeyword = "FINAL";
constexpr std::string_view kToolKeyword = "TOOL";
constexpr std::string_view kArgsKeyword = "ARGS";
constexpr std::size_t kQuotedNameScalars = 64;

char ascii_upper(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string ascii_upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = ascii_upper(c);
    return upper;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view upper_prefix) noexcept {
    if (text.size() < upper_prefix.size()) return false;
    for (std::size_t i = 0; i < upper_prefix.size(); ++i) {
        if (ascii_upper(text[i]) != upper_prefix[i]) return false;
    }
    return true;
}

bool is_separator(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ':';
}

std::string_view skip_separators(std::string_view text) noexcept {
    std::size_t at = 0;
    while (at < text.size() && is_separator(text[at])) ++at;
    return text.substr(at);
}

bool starts_with_white_space_or_colon(std::string_view text) noexcept {
    if (text.front() == ':') return true;
    const auto first = common::next_utf8_step(text, 0);
    return first.valid && common::trim_white_space(text.substr(0, first.length)).empty();
}

std::string_view without_leading_white_space(std::string_view text) noexcept {
    const std::string_view trimmed = common::trim_white_space(text);
    if (trimmed.empty()) return {};
    return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

// Lines split at LF, a CR before each LF dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

std::string_view first_line(std::string_view text) noexcept {
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.size() < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

ToolCallParse read_args(std::string name, std::string_view reply) {
    const std::size_t args_at = ascii_upper(reply).find(kArgsKeyword);
    if (args_at == std::string::npos) return MalformedCall{std::move(name), "no ARGS line"};
    const auto object = extract_json_object(skip_separators(reply.substr(args_at + kArgsKeyword.size())));
    if (!object) return MalformedCall{std::move(name), "ARGS is not a complete JSON object"};
    auto args = common::read_json_document(*object);
    if (!args) return MalformedCall{std::move(name), "ARGS is not valid JSON: " + args.error().text()};
    return ToolCall{std::move(name), std::move(*args)};
}

}  // namespace

std::optional<std::string_view> strip_keyword(std::string_view text, std::string_view keyword) {
    if (!starts_with_ascii_ci(text, keyword)) return std::nullopt;
    const std::string_view after = text.substr(keyword.size());
    if (after.empty()) return after;
    if (!starts_with_white_space_or_colon(after)) return std::nullopt;
    return skip_separators(after);
}

std::optional<std::string> parse_final(std::string_view reply) {
    const auto rest = strip_keyword(common::trim_white_space(reply), kFinalKeyword);
    if (!rest) return std::nullopt;
    const std::string_view answer = common::trim_white_space(*rest);
    if (answer.empty()) return std::nullopt;
    return std::string(answer);
}

ToolCallParse parse_tool_call(std::string_view reply) {
    const std::string_view trimmed = common::trim_white_space(reply);
    for (const std::string_view line : split_lines(trimmed)) {
        const auto name = strip_keyword(common::trim_white_space(line), kToolKeyword);
        if (name && !name->empty()) return read_args(std::string(*name), trimmed);
    }
    return std::monostate{};
}

std::optional<std::string_view> extract_json_object(std::string_view text) {
    const std::size_t open = text.find('{');
    if (open == std::string_view::npos) return std::nullopt;
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t at = open; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            in_string = !in_string;
        } else if (in_string) {
            if (c == '\\') ++at;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return text.substr(open, at - open + 1);
        }
    }
    return std::nullopt;
}

Reply classify(std::string_view reply) {
    if (auto answer = parse_final(reply)) return reply::Final{std::move(*answer)};
    auto call = parse_tool_call(reply);
    if (auto* tool = std::get_if<ToolCall>(&call)) return std::move(*tool);
    if (auto* malformed = std::get_if<MalformedCall>(&call)) return std::move(*malformed);
    const std::string_view trimmed = common::trim_white_space(reply);
    if (trimmed.empty()) return reply::Empty{};
    return reply::Final{std::string(trimmed)};
}

std::string malformed_note(const MalformedCall& call) {
    const std::string_view head = common::truncate_scalars(call.name, kQuotedNameScalars);
    const std::string name = head.size() < call.name.size() ? std::string(head) + "…" : std::string(head);
    return fmt::format(
        "Your last reply looked like a call to `{}` but {}. Reply again with exactly two lines: TOOL <name>, then "
        "ARGS <one JSON object>.",
        name, call.error);
}

std::vector<std::string> AnswerGate::push(std::string_view delta) {
    std::vector<std::string> pieces = gate(delta);
    for (const auto& piece : pieces) streamed_ += piece;
    return pieces;
}

std::vector<std::string> AnswerGate::gate(std::string_view delta) {
    std::vector<std::string> pieces;
    switch (mode_) {
        case Mode::Streaming:
            if (!delta.empty()) {
                emitted_ = true;
                pieces.emplace_back(delta);
            }
            return pieces;
        case Mode::Suppressed:
            return pieces;
        case Mode::Undecided:
            break;
    }
    buffer_.append(delta);
    const std::string_view start = without_leading_white_space(buffer_);
    if (start.empty()) return pieces;
    const std::string upper = ascii_upper(start);
    if ((upper.size() < kFinalKeyword.size() && kFinalKeyword.starts_with(upper)) ||
        (upper.size() < kToolKeyword.size() && kToolKeyword.starts_with(upper))) {
        return pieces;
    }
    // The rest keeps its trailing white space: it is the start of the answer, and the space
    // between this piece and the next is part of it.
    if (const auto rest = strip_keyword(start, kFinalKeyword)) {
        mode_ = Mode::Streaming;
        if (!rest->empty()) {
            emitted_ = true;
            pieces.emplace_back(*rest);
        }
        buffer_.clear();
        return pieces;
    }
    if (starts_with_ascii_ci(common::trim_white_space(first_line(start)), kToolKeyword)) {
        mode_ = Mode::Suppressed;
        buffer_.clear();
        return pieces;
    }
    mode_ = Mode::Streaming;
    emitted_ = true;
    pieces.push_back(std::move(buffer_));
    buffer_.clear();
    return pieces;
}

std::optional<UnseenAnswer> AnswerGate::unseen_answer(std::string_view answer) const {
    // The answer is trimmed; the stream kept the white space around it.
    const std::string_view shown = without_leading_white_space(streamed_);
    // The white space the stream kept after its last word makes no other answer.
    const std::string_view start = answer.starts_with(shown) ? shown : common::trim_white_space(shown);
    if (answer.starts_with(start)) {
        if (answer.size() == start.size()) return std::nullopt;
        return UnseenAnswer{.text = std::string(answer.substr(start.size())), .replaces = false};
    }
    if (answer.empty()) return std::nullopt;
    return UnseenAnswer{.text = std::string(answer), .replaces = true};
}

}  // namespace vantorel::harness
