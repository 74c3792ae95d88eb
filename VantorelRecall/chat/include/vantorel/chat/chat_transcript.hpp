// One entry of the chat transcript, the compaction notices rebuilt from stored history, and
// the time labels of the chat interface (24-hour clock in the calendar's zone; ranges joined by
// an en dash without spaces).
// Threading: pure functions and plain values; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantorel/chat/chat_calendar.hpp"
#include "vantorel/chat/chat_tool_call.hpp"
#include "vantorel/recall_client/chat_records.hpp"

namespace vantorel::chat {

struct ChatBubble {
    std::string id;
    recall_client::ChatRole role = recall_client::ChatRole::assistant;
    std::string text;
    std::vector<ChatToolCall> tools;
    bool isStreaming = false;
    std::int64_t createdAtMs = 0;
    std::optional<recall_client::ChatProgress> progress;
    std::vector<ChatReasoningRound> reasoning;
    bool wasAborted = false;

    bool operator==(const ChatBubble&) const = default;
};

namespace ChatTranscript {
[[nodiscard]] std::vector<recall_client::ChatCompactionNotice> compactions(
    std::span<const recall_client::ChatMessage> messages);
}  // namespace ChatTranscript

namespace ChatTimeLabel {
[[nodiscard]] std::string clock(std::int64_t ms, const ChatCalendar& calendar);
// The clock today, "Yesterday", else "Mar 5" (", 2024" when the year is not now's).
[[nodiscard]] std::string listTimestamp(std::int64_t ms, std::int64_t nowMs, const ChatCalendar& calendar);
[[nodiscard]] std::string slotRange(std::int64_t atMs, std::int64_t slotMinutes, const ChatCalendar& calendar);
}  // namespace ChatTimeLabel

}  // namespace vantorel::chat
