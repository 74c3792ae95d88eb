// The stored texts of an assistant message (its tool log and reasoning rounds), read leniently
// and written compactly, and the short labels the chat views make of tool calls and token
// counts. None of these report an error: unreadable texts give empty lists and unreadable
// arguments the fall-back labels.
// Threading: pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/chat/chat_calendar.hpp"
#include "vantorel/chat/chat_tool_call.hpp"

namespace vantorel::chat {

namespace ChatToolLog {
[[nodiscard]] std::vector<ChatToolCall> parse(const std::optional<std::string>& log);
// Nothing for an empty list.
[[nodiscard]] std::optional<std::string> encode(std::span<const ChatToolCall> calls);
}  // namespace ChatToolLog

[[nodiscard]] std::vector<ChatReasoningRound> parseReasoningRounds(const std::optional<std::string>& stored);

namespace ChatToolSummary {
[[nodiscard]] std::string headline(const ChatToolCall& call, const ChatCalendar& calendar);
[[nodiscard]] std::string collapsed(std::span<const ChatToolCall> calls, const ChatCalendar& calendar);
}  // namespace ChatToolSummary

// "999", "1.2k", "12k": the context meter's short token count.
[[nodiscard]] std::string compactTokenCount(std::int64_t count);

}  // namespace vantorel::chat
