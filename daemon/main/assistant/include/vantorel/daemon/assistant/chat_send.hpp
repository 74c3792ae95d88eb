// The chat_send request: one whole agent turn on a conversation, answered in one reply and
// stored with its user message, compaction steps and answer. The non-streamed twin of
// chat_stream; it cannot be aborted and keeps no registry entry.
// Threading: a coroutine on the request's connection task; vault work runs on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "vantorel/daemon/assistant/assistant_state.hpp"
#include "vantorel/daemon/assistant/assistant_error.hpp"
#include "vantorel/daemon/models/ready_model.hpp"
#include "vantorel/harness/compaction.hpp"
#include "vantorel/harness/opening.hpp"
#include "vantorel/harness/run.hpp"
#include "vantorel/protocol/request.hpp"
#include "vantorel/protocol/response.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/store/activity/activity_spans.hpp"

namespace vantorel::daemon {

extern const std::string_view kChatSendPrompt;
inline constexpr std::string_view kChatTaskSuffix = "\n\nInvestigate with tools if needed, then answer with FINAL.";

// The chat_send reply: the clock is read once, before the model check, and is the turn's and
// its tools' clock. `state` must outlive the await.
[[nodiscard]] asio::awaitable<protocol::Response> chat_send(SharedAssistantState state,
                                                            protocol::Request::ChatSend request);
// `now_ms` is the request's clock reading, the one `tools` was made with.
[[nodiscard]] asio::awaitable<protocol::Response> handle_send(AssistantState& state, const ModelBudget& model,
                                                              protocol::Request::ChatSend request, std::int64_t now_ms,
                                                              harness::ToolSurface& tools);

// The requested conversation (trimmed), or a new one titled `title`.
[[nodiscard]] AssistantResult<store::Conversation> resolve_conversation(store::Vault& vault,
                                                                        const std::optional<std::string>& requested_id,
                                                                        std::string_view title, std::int64_t now_ms);

// The clock, the zone and today's slots with their leading applications. Never fails.
[[nodiscard]] std::string build_seed(store::Vault& vault, std::int64_t now_ms);
// One line per slot that today's spans touch, in slot order.
[[nodiscard]] std::string format_slot_overview(std::span<const store::ActivitySpan> spans,
                                               std::optional<std::int64_t> slot_cutover_ms);
// Tabs, line feeds and carriage returns as spaces.
[[nodiscard]] std::string one_line(std::string_view text);

// The history and the seed as given, the trimmed message and the task suffix as the task.
[[nodiscard]] harness::Opening build_send_opening(std::string seed, std::vector<harness::Message> history,
                                                  std::string_view message);

struct ReplyParts {
    std::string conversation_id;
    std::string message;  // trimmed
    std::string answer;
    std::vector<harness::CompactionNotice> compactions;
    std::optional<std::string> tool_log;
    std::int64_t now_ms = 0;
    bool model_missing = false;
};

// Stores the user row, the compaction rows and the answer, and replies with the conversation's
// new counts.
[[nodiscard]] protocol::Response persist_reply(store::Vault& vault, const ReplyParts& reply);

// None for no calls.
[[nodiscard]] std::optional<std::string> serialize_tool_log(std::span<const harness::ToolCallRecord> records);

}  // namespace vantorel::daemon
