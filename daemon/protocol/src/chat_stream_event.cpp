#include "vantorel/protocol/chat_stream_event.hpp"

#include <exception>
#include <type_traits>

namespace vantorel::protocol {
namespace {

// Writes the keys of one event in their fixed order, straight into the line.
class EventLine {
public:
    explicit EventLine(std::string_view kind) {
        line_.reserve(128);
        line_ += "{\"kind\":";
        append_json_string(line_, kind);
    }

    EventLine& text(std::string_view key, std::string_view value) {
        begin(key);
        append_json_string(line_, value);
        return *this;
    }
    EventLine& count(std::string_view key, std::uint64_t value) {
        begin(key);
        append_json_integer(line_, value);
        return *this;
    }
    EventLine& flag(std::string_view key, bool value) {
        begin(key);
        line_ += value ? "true" : "false";
        return *this;
    }
    EventLine& value(std::string_view key, const JsonValue& value) {
        begin(key);
        append_compact_json(line_, value);
        return *this;
    }

    std::string finish() {
        line_ += "}\n";
        return std::move(line_);
    }

private:
    void begin(std::string_view key) {
        line_.push_back(',');
        append_json_string(line_, key);
        line_.push_back(':');
    }

    std::string line_;
};

std::string write_event(std::string_view kind, const ChatStreamEvent::ToolCall& e) {
    return EventLine(kind).text("name", e.name).value("args", e.args).finish();
}
std::string write_event(std::string_view kind, const ChatStreamEvent::ToolResult& e) {
    return EventLine(kind)
        .text("name", e.name)
        .count("chars", e.chars)
        .flag("truncated", e.truncated)
        .count("dropped", e.dropped)
        .finish();
}
// "token" and "answer" carry one text.
template <class TextEvent>
requires std::is_same_v<TextEvent, ChatStreamEvent::Token> || std::is_same_v<TextEvent, ChatStreamEvent::Answer>
    std::string write_event(std::string_view kind, const TextEvent& e) {
    return EventLine(kind).text("text", e.text).finish();
}
std::string write_event(std::string_view kind, const ChatStreamEvent::Reasoning& e) {
    return EventLine(kind).text("text", e.text).count("round", e.round).finish();
}
std::string write_event(std::string_view kind, const ChatStreamEvent::Usage& e) {
    return EventLine(kind)
        .count("prompt_tokens", e.prompt_tokens)
        .count("window_tokens", e.window_tokens)
        .count("round", e.round)
        .finish();
}
std::string write_event(std::string_view kind, const ChatStreamEvent::Progress& e) {
    return EventLine(kind)
        .text("phase", wire_name(e.phase))
        .count("reasoning_deltas", e.reasoning_deltas)
        .count("elapsed_ms", e.elapsed_ms)
        .count("round", e.round)
        .finish();
}
std::string write_event(std::string_view kind, const ChatStreamEvent::Compaction& e) {
    EventLine line(kind);
    line.text("strategy", wire_name(e.strategy))
        .count("from_round", e.from_round)
        .count("to_round", e.to_round)
        .count("tokens_before", e.tokens_before)
        .count("tokens_after", e.tokens_after);
    if (!e.id.empty()) line.text("id", e.id);
    return line.finish();
}
// "started", "done" and "aborted" carry the same two keys.
template <class MessageEvent>
requires std::is_same_v<MessageEvent, ChatStreamEvent::Started> ||
    std::is_same_v<MessageEvent, ChatStreamEvent::Done> || std::is_same_v<MessageEvent, ChatStreamEvent::Aborted>
        std::string write_event(std::string_view kind, const MessageEvent& e) {
    return EventLine(kind).text("message_id", e.message_id).text("conversation_id", e.conversation_id).finish();
}
std::string write_event(std::string_view kind, const ChatStreamEvent::Error& e) {
    return EventLine(kind).text("message", e.message).text("code", contract::wire_name(e.code)).finish();
}

}  // namespace

std::string_view wire_name(ProgressPhase phase) noexcept {
    switch (phase) {
        case ProgressPhase::Thinking:
            return "thinking";
        case ProgressPhase::Generating:
            return "generating";
        case ProgressPhase::Waiting:
            return "waiting";
    }
    return "generating";
}

std::string_view wire_name(CompactionStrategy strategy) noexcept {
    switch (strategy) {
        case CompactionStrategy::PruneToolResults:
            return "prune_tool_results";
        case CompactionStrategy::DropEarlierTurns:
            return "drop_earlier_turns";
        case CompactionStrategy::TrimOpening:
            return "trim_opening";
    }
    return "prune_tool_results";
}

std::string_view ChatStreamEvent::kind_name() const noexcept {
    constexpr std::string_view kNames[] = {"tool_call",  "tool_result", "token", "reasoning", "usage",   "progress",
                                           "compaction", "started",     "done",  "error",     "aborted", "answer"};
    static_assert(std::size(kNames) == std::variant_size_v<Kind>);
    return kNames[event.index()];
}

std::expected<std::string, ProtocolError> ChatStreamEvent::to_ndjson_line() const {
    try {
        return std::visit([this](const auto& e) { return write_event(kind_name(), e); }, event);
    } catch (const std::exception& error) {
        return std::unexpected(ProtocolError{ProtocolErrorKind::Serialization, error.what()});
    }
}

}  // namespace vantorel::protocol
