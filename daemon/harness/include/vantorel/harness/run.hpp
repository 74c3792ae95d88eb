// One agent turn: ask the model for a reply, run the one tool it calls, feed the result back,
// and repeat until a final answer, the round limit or cancellation. The runner talks to the
// model, the tools and its listener only through the three seams below, so the chat stream,
// the read-only agent and the slot summariser share one loop.
// Threading: a turn runs inside one task; the seams may run work elsewhere but complete on the
// turn's task. Every event is awaited before the turn goes on.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vantorel/common/bounded_channel.hpp"
#include "vantorel/harness/budget.hpp"
#include "vantorel/harness/cancel.hpp"
#include "vantorel/harness/compaction.hpp"
#include "vantorel/harness/message.hpp"
#include "vantorel/harness/opening.hpp"
#include "vantorel/harness/truncate.hpp"
#include "vantorel/harness/turn_errors.hpp"
#include "vantorel/harness/turn_records.hpp"

namespace vantorel::harness {

// Room of each round's delta channel, in deltas.
inline constexpr std::size_t kStreamDeltaRoom = 64;
inline constexpr std::chrono::milliseconds kProgressInterval{400};

struct TurnConfig {
    CancelToken cancel;
    Budget budget;
    // None: the turn never compacts.
    const CompactionStrategy* compaction = nullptr;
};

// One piece of a reply as the model produces it.
struct StreamDelta {
    std::string text;
    // Set for the model's thinking text, clear for reply text.
    bool reasoning = false;
    bool operator==(const StreamDelta&) const = default;
};

using StreamDeltaSender = common::ChannelSender<StreamDelta>;

namespace event {
struct ToolCall {
    std::string name;
    nlohmann::json args;
    bool operator==(const ToolCall&) const = default;
};
struct ToolResult {
    std::string name;
    std::string result;
    std::uint64_t chars = 0;  // Unicode characters of `result`
    bool truncated = false;
    std::uint64_t dropped_tokens = 0;
    bool operator==(const ToolResult&) const = default;
};
struct Token {
    std::string text;
    bool operator==(const Token&) const = default;
};
// The turn's whole answer, shown instead of the tokens that streamed before it: they were the
// start of another answer, which broke off and was asked for again.
struct Answer {
    std::string text;
    bool operator==(const Answer&) const = default;
};
struct Usage {
    std::uint64_t prompt_tokens = 0;
    std::uint64_t window_tokens = 0;
    std::uint64_t round = 0;  // 1-based
    bool operator==(const Usage&) const = default;
};
struct Progress {
    bool thinking = false;
    std::uint64_t reasoning_deltas = 0;
    std::uint64_t elapsed_ms = 0;
    std::uint64_t round = 0;
    // The round waits for the model, which another request holds.
    bool waiting = false;
    bool operator==(const Progress&) const = default;
};
struct Reasoning {
    std::string text;
    std::uint64_t round = 0;
    bool operator==(const Reasoning&) const = default;
};
struct Compaction {
    CompactionNotice notice;
    bool operator==(const Compaction&) const = default;
};
}  // namespace event

using HarnessEvent = std::variant<event::ToolCall, event::ToolResult, event::Token, event::Answer, event::Usage,
                                  event::Progress, event::Reasoning, event::Compaction>;

// The result of a turn that answered.
struct Turn {
    std::string answer;
    std::vector<ToolCallRecord> tool_log;
    // The output text of every tool that ran, in order; the same length as `tool_log`.
    std::vector<std::string> tool_results;
    std::vector<CompactionNotice> compactions;
    std::vector<RoundReasoning> reasoning;  // at most one per round
    // The figures of the turn's last Usage event.
    std::uint64_t prompt_tokens = 0;
    std::uint64_t window_tokens = 0;
    std::uint64_t rounds = 0;
};

using ModelReply = std::expected<std::string, ModelError>;
using ToolOutput = std::expected<Truncated, ToolError>;
using EmitResult = std::expected<void, LoopError>;

class ModelSurface {
public:
    virtual ~ModelSurface() = default;
    // Sends the reply while it is produced (thinking and reply pieces, in order) and completes
    // with the whole reply text. The borrowed arguments outlive the call; the sender is released
    // when the call ends. The turn's cancel token is in `config`.
    [[nodiscard]] virtual asio::awaitable<ModelReply> generate(std::string_view system, std::string_view prompt,
                                                               std::span<const Message> messages,
                                                               const TurnConfig& config, std::uint64_t round,
                                                               StreamDeltaSender deltas) = 0;
    // Whether the round's request still waits for the model while another request holds it.
    [[nodiscard]] virtual bool waits_for_model() const { return false; }
};

class ToolSurface {
public:
    virtual ~ToolSurface() = default;
    // The tool's output, already cut to size, or why there is none, for the model (an unknown
    // name, bad arguments, a read that failed).
    [[nodiscard]] virtual asio::awaitable<ToolOutput> invoke(std::string_view name, const nlohmann::json& args) = 0;
};

class EventSink {
public:
    virtual ~EventSink() = default;
    // A failure ends the turn with that error.
    [[nodiscard]] virtual asio::awaitable<EmitResult> emit(HarnessEvent event) = 0;
};

// Drops every event and always succeeds.
class Discard final : public EventSink {
public:
    [[nodiscard]] asio::awaitable<EmitResult> emit(HarnessEvent event) override;
};

[[nodiscard]] asio::awaitable<std::expected<Turn, LoopError>> run_turn(Opening opening, ModelSurface& model,
                                                                       ToolSurface& tools, EventSink& sink,
                                                                       const TurnConfig& config,
                                                                       std::string_view system);

// Whole milliseconds since `start`, saturating.
[[nodiscard]] std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) noexcept;

}  // namespace vantorel::harness
