// What the chat views derive from the records: local echoes of sent messages, a message's
// stored usage, the meter's fraction and labels, progress and compaction texts, and whether a
// failed stream should be retried as a plain send.
// Threading: pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/chat/chat_stream_reducer.hpp"
#include "vantorel/chat/chat_tool_call.hpp"
#include "vantorel/recall_client/chat_records.hpp"
#include "vantorel/recall_client/settings_records.hpp"

namespace vantorel::chat {

using recall_client::ChatCompactionNotice;
using recall_client::ChatContextUsage;
using recall_client::ChatProgress;
using recall_client::ConversationMessage;

// "local-user-<ms>-<UUID>" / "local-assistant-<ms>-<UUID>": shown until the stored rows arrive.
[[nodiscard]] ConversationMessage localUserMessage(std::string text, std::optional<std::string> conversationId,
                                                   std::int64_t atMs);
[[nodiscard]] ConversationMessage localAssistantMessage(std::string content, std::optional<std::string> conversationId,
                                                        std::span<const ChatToolCall> tools, std::int64_t atMs);

[[nodiscard]] bool wasAborted(const ConversationMessage& message);
[[nodiscard]] std::vector<ChatToolCall> toolCalls(const ConversationMessage& message);
[[nodiscard]] std::vector<ChatReasoningRound> reasoningRounds(const ConversationMessage& message);
// Nothing unless the stored usage names a window above 0.
[[nodiscard]] std::optional<ChatContextUsage> usage(const ConversationMessage& message);

[[nodiscard]] double usageFraction(const ChatContextUsage& usage);
[[nodiscard]] bool usageIsTight(const ChatContextUsage& usage);
[[nodiscard]] std::string usageShortLabel(const ChatContextUsage& usage);
// The meter's whole percent, cut down (74.9 % reads 74), and its help text with the full counts.
[[nodiscard]] int usagePercent(const ChatContextUsage& usage);
[[nodiscard]] std::string usageHelpText(const ChatContextUsage& usage);

[[nodiscard]] std::string progressTitle(const ChatProgress& progress);
[[nodiscard]] std::string progressDetail(const ChatProgress& progress);

// The label of a reply's reasoning disclosure: the phase while it streams, the round count after.
[[nodiscard]] std::string reasoningLabel(bool isStreaming, const std::optional<ChatProgress>& progress,
                                         std::size_t rounds);
// "1200 characters back", with what was left out when the result was shortened; none before the
// result has arrived.
[[nodiscard]] std::optional<std::string> toolResultNote(const ChatToolCall& call);

[[nodiscard]] std::int64_t droppedResults(const ChatCompactionNotice& notice);
[[nodiscard]] std::string compactionSummary(const ChatCompactionNotice& notice);

[[nodiscard]] bool receivedWork(const ChatStreamState& state);
// The stream failed before any work arrived: the message may be sent again without streaming.
[[nodiscard]] bool shouldFallbackToSend(const ChatStreamState& state);
// What keeps the chosen assistant source from answering, as sentences naming the source, its
// address and what to do: the local source this build cannot run, an endpoint that does not
// answer (its error follows), one that lists no model, no model chosen, or a chosen model the
// endpoint does not list. None when the probe finds nothing amiss.
[[nodiscard]] std::optional<std::string> missingModelReason(const recall_client::AppSettings& settings,
                                                            const recall_client::LlmEndpointStatus& probe);

}  // namespace vantorel::chat
