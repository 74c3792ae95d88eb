// One whole agent turn for the requests that answer in a single reply (Ask, chat send): the
// turn runner over the model queue, with the caller's tools, nothing streamed and a fixed
// budget. Only the caller's cancel token ends it early: Ask raises it when its client hangs up,
// chat send (which stores its turn) never does.
// Threading: runs on the caller's task; the tools and the queue are borrowed for the turn.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "vantorel/harness/budget.hpp"
#include "vantorel/harness/cancel.hpp"
#include "vantorel/harness/compaction.hpp"
#include "vantorel/harness/opening.hpp"
#include "vantorel/harness/run.hpp"
#include "vantorel/harness/turn_errors.hpp"
#include "vantorel/harness/turn_records.hpp"
#include "vantorel/models/model_queue.hpp"

namespace vantorel::agent {

// Whatever window the model has; the model's own budget reaches only the tools.
inline constexpr harness::Budget kReadonlyBudget{16384, 2048, 1024, 6};

struct AgentTurn {
    // Exactly as the runner returned it; callers trim it.
    std::string answer;
    std::vector<harness::ToolCallRecord> tool_log;
    std::vector<harness::CompactionNotice> compactions;
    // The turn's last usage figures.
    std::uint64_t prompt_tokens = 0;
    std::uint64_t window_tokens = 0;
    std::uint64_t rounds = 0;

    [[nodiscard]] static AgentTurn from(harness::Turn turn);
};

class AgentError {
public:
    enum class Kind : std::uint8_t { ModelUnavailable, Failed };

    // Only a model reported unavailable is ModelUnavailable; every other failure keeps its text.
    [[nodiscard]] static AgentError from(const harness::LoopError& error);

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    // "language model is not available", or the failure's text.
    [[nodiscard]] std::string text() const;
    bool operator==(const AgentError&) const = default;

private:
    AgentError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;  // only for Failed
};

// The system text is `system_prompt`, a blank line and the tool guide.
[[nodiscard]] asio::awaitable<std::expected<AgentTurn, AgentError>> run_readonly_agent_traced(
    harness::Opening opening, const models::ModelQueue& queue, harness::ToolSurface& tools, std::string system_prompt,
    harness::CancelToken cancel = harness::CancelToken());
[[nodiscard]] asio::awaitable<std::expected<std::string, AgentError>> run_readonly_agent(
    harness::Opening opening, const models::ModelQueue& queue, harness::ToolSurface& tools, std::string system_prompt,
    harness::CancelToken cancel = harness::CancelToken());

}  // namespace vantorel::agent
