#include "vantorel/chat/chat_values.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "vantorel/chat/chat_tool_log.hpp"
#include "vantorel/common/json_member.hpp"
#include "vantorel/common/strict_json.hpp"
#include "vantorel/common/uuid.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/recall_client/build_runtimes.hpp"
#include "vantorel/recall_client/chat_stream_event.hpp"

namespace vantorel::chat {
namespace {

std::string local_id(std::string_view kind, std::int64_t atMs) {
    std::string uuid = common::new_uuid_v7();
    std::ranges::transform(uuid, uuid.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return fmt::format("local-{}-{}-{}", kind, atMs, uuid);
}

}  // namespace

ConversationMessage localUserMessage(std::string text, std::optional<std::string> conversationId, std::int64_t atMs) {
    return ConversationMessage{
        .id = local_id("user", atMs),
        .conversation_id = std::move(conversationId).value_or(""),
        .role = std::string(recall_client::rawValue(recall_client::ChatRole::user)),
        .content = std::move(text),
        .created_at_ms = atMs,
    };
}

ConversationMessage localAssistantMessage(std::string content, std::optional<std::string> conversationId,
                                          std::span<const ChatToolCall> tools, std::int64_t atMs) {
    return ConversationMessage{
        .id = local_id("assistant", atMs),
        .conversation_id = std::move(conversationId).value_or(""),
        .role = std::string(recall_client::rawValue(recall_client::ChatRole::assistant)),
        .content = std::move(content),
        .tool_log = ChatToolLog::encode(tools),
        .created_at_ms = atMs,
    };
}

bool wasAborted(const ConversationMessage& message) {
    return message.status == "aborted";
}

std::vector<ChatToolCall> toolCalls(const ConversationMessage& message) {
    return ChatToolLog::parse(message.tool_log);
}

std::vector<ChatReasoningRound> reasoningRounds(const ConversationMessage& message) {
    return parseReasoningRounds(message.reasoning);
}

std::optional<ChatContextUsage> usage(const ConversationMessage& message) {
    if (!message.usage_json) return std::nullopt;
    auto parsed = common::read_json_document(*message.usage_json);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const auto window = recall_client::intValue(common::json_member(*parsed, "window_tokens"));
    if (!window || *window <= 0) return std::nullopt;
    return ChatContextUsage{recall_client::intValue(common::json_member(*parsed, "prompt_tokens")).value_or(0), *window,
                            recall_client::intValue(common::json_member(*parsed, "round")).value_or(0)};
}

double usageFraction(const ChatContextUsage& usage) {
    if (usage.windowTokens <= 0) return 0.0;
    return std::min(static_cast<double>(usage.promptTokens) / static_cast<double>(usage.windowTokens), 1.0);
}

bool usageIsTight(const ChatContextUsage& usage) {
    return usage.windowTokens > 0 && usageFraction(usage) >= 0.75;
}

std::string usageShortLabel(const ChatContextUsage& usage) {
    return compactTokenCount(usage.promptTokens) + " / " + compactTokenCount(usage.windowTokens);
}

int usagePercent(const ChatContextUsage& usage) {
    return static_cast<int>(std::floor(usageFraction(usage) * 100.0));
}

std::string usageHelpText(const ChatContextUsage& usage) {
    return fmt::format("Context used this turn: {} of {} tokens", usage.promptTokens, usage.windowTokens);
}

std::string progressTitle(const ChatProgress& progress) {
    switch (progress.phase) {
        case contract::ProgressPhase::Thinking:
            return "Thinking";
        case contract::ProgressPhase::Waiting:
            return "Waiting for the model to finish another request";
        case contract::ProgressPhase::Generating:
            return "Working";
    }
    return "Working";
}

std::string progressDetail(const ChatProgress& progress) {
    const double seconds = static_cast<double>(progress.elapsed_ms) / 1000.0;
    if (seconds < 10.0) return fmt::format("{:.1f}s", seconds);
    return fmt::format("{}s", static_cast<std::int64_t>(std::round(seconds)));
}

std::string reasoningLabel(bool isStreaming, const std::optional<ChatProgress>& progress, std::size_t rounds) {
    if (isStreaming) {
        return progress ? progressTitle(*progress) + " \u00b7 " + progressDetail(*progress) : "Thinking";
    }
    return rounds < 2 ? "Thought it through" : fmt::format("Thought it through in {} rounds", rounds);
}

std::optional<std::string> toolResultNote(const ChatToolCall& call) {
    if (!call.resultChars) return std::nullopt;
    if (!call.truncated) return fmt::format("{} characters back", *call.resultChars);
    return fmt::format("{} characters back \u00b7 shortened to fit, ~{} tokens left out", *call.resultChars,
                       call.droppedTokens);
}

std::int64_t droppedResults(const ChatCompactionNotice& notice) {
    // A stream's counts stay within the signed range; a notice whose rounds run backwards drops one.
    const auto from = static_cast<std::int64_t>(notice.from_round);
    const auto to = static_cast<std::int64_t>(notice.to_round);
    return std::max<std::int64_t>(to - from + 1, 1);
}

std::string compactionSummary(const ChatCompactionNotice& notice) {
    std::string summary =
        fmt::format("Dropped {} earlier {}", droppedResults(notice), droppedResults(notice) < 2 ? "lookup" : "lookups");
    if (notice.tokens_before >= 1) {
        summary +=
            " \u00b7 " + compactTokenCount(notice.tokens_before) + " \u2192 " + compactTokenCount(notice.tokens_after);
    }
    return summary;
}

bool receivedWork(const ChatStreamState& state) {
    return !state.text.empty() || !state.tools.empty() || !state.reasoning.empty();
}

bool shouldFallbackToSend(const ChatStreamState& state) {
    return state.isFinished && state.error && !receivedWork(state);
}

std::optional<std::string> missingModelReason(const recall_client::AppSettings& settings,
                                              const recall_client::LlmEndpointStatus& probe) {
    using recall_client::LlmProvider;
    constexpr std::string_view kWhere = "Settings \u203a AI Models";
    if (const auto unavailable = recall_client::unavailableInThisBuild(settings.llm_provider)) {
        return fmt::format("{} Choose Ollama or an OpenAI-compatible endpoint in {}.", *unavailable, kWhere);
    }
    const bool ollama = settings.llm_provider == LlmProvider::Ollama;
    const std::string_view source = ollama ? "Ollama" : "The OpenAI-compatible endpoint";
    const std::string_view named = ollama ? "Ollama" : "the OpenAI-compatible endpoint";
    const auto saved = common::trim_white_space(settings.llm_base_url);
    const std::string address(saved.empty() ? std::string_view(probe.default_base_url) : saved);
    if (!probe.reachable) {
        const std::string error = probe.error.value_or("");
        const auto cause = common::trim_white_space(error);
        if (cause.empty()) {
            return fmt::format("{} at {} does not answer. Start it, or set its address in {}.", source, address,
                               kWhere);
        }
        return fmt::format("{} at {} does not answer: {}", source, address, cause);
    }
    if (probe.models.empty()) {
        return ollama ? fmt::format(
                            "Ollama at {} has no chat model. Pull one with \u201collama pull\u201d, then "
                            "choose it in {}.",
                            address, kWhere)
                      : fmt::format("{} at {} lists no model. Add one there, then choose it in {}.", source, address,
                                    kWhere);
    }
    const auto chosen = common::trim_white_space(settings.llm_model);
    if (chosen.empty()) return fmt::format("No model is chosen for {}. Choose one in {}.", named, kWhere);
    const bool listed = std::ranges::any_of(probe.models, [&](const auto& model) { return model.id == chosen; });
    if (!listed) {
        return fmt::format("{} at {} has no model \u201c{}\u201d. Choose one it has in {}.", source, address, chosen,
                           kWhere);
    }
    return std::nullopt;
}

}  // namespace vantorel::chat
