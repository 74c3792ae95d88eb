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
#include "vantorel/summaries/streaming_markdown.hpp"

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

    [[nodiscard]] bool hasTruncatedEvidence() const;
    // Whether the bubble shows its body: for any text, for a reply stopped or failed before it
    // wrote any (its note says so), and for a streaming reply until its reasoning starts (the
    // working indicator or the caret stand in for the text).
    [[nodiscard]] bool showsBody() const;
    // Markdown blocks of an assistant's text; the whole text as one paragraph otherwise.
    [[nodiscard]] std::vector<summaries::MarkdownBlock> markdownBlocks() const;

    bool operator==(const ChatBubble&) const = default;
};

// The live side of a send in progress, as the transcript shows it.
struct LiveReply {
    std::string text;
    std::vector<ChatToolCall> tools;
    std::vector<ChatReasoningRound> reasoning;
    std::vector<recall_client::ChatCompactionNotice> compactions;
    std::optional<recall_client::ChatProgress> progress;
};

namespace ChatTranscript {
// The stored messages in their order, then (while sending) the live compaction notices and the
// live reply; the daemon's own row of the reply being streamed gives way to the live bubble.
[[nodiscard]] std::vector<ChatBubble> bubbles(std::span<const recall_client::ConversationMessage> messages,
                                              const LiveReply* sending, std::int64_t nowMs);
// The two parts of that list: the stored messages' bubbles, and the live ones after them.
[[nodiscard]] std::vector<ChatBubble> storedBubbles(std::span<const recall_client::ConversationMessage> messages,
                                                    bool sending);
[[nodiscard]] std::vector<ChatBubble> liveBubbles(const LiveReply& sending, std::int64_t nowMs);
[[nodiscard]] std::vector<recall_client::ChatCompactionNotice> compactions(
    std::span<const recall_client::ConversationMessage> messages);
}  // namespace ChatTranscript

// Whether the transcript keeps itself at the newest content.
struct ChatAutoScrollState {
    static constexpr double kFollowDistance = 40.0;

    bool isFollowingLatest = true;
    double distanceFromBottom = 0.0;

    // One scroll measurement; true when the view should scroll to the newest content.
    bool measure(double distance, bool isUserScrolling);
    // The "Latest" button shows while the transcript neither follows nor sits near the bottom.
    [[nodiscard]] bool showsLatestButton() const { return !isFollowingLatest && distanceFromBottom > kFollowDistance; }
};

namespace ChatTimeLabel {
[[nodiscard]] std::string clock(std::int64_t ms, const ChatCalendar& calendar);
// The clock today, "Yesterday", else "Mar 5" (", 2024" when the year is not now's).
[[nodiscard]] std::string listTimestamp(std::int64_t ms, std::int64_t nowMs, const ChatCalendar& calendar);
[[nodiscard]] std::string range(std::int64_t fromMs, std::int64_t toMs, const ChatCalendar& calendar);
[[nodiscard]] std::string slotRange(std::int64_t atMs, std::int64_t slotMinutes, const ChatCalendar& calendar);
}  // namespace ChatTimeLabel

}  // namespace vantorel::chat
