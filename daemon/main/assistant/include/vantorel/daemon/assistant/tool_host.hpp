// The agent's read-only view of the vault for one turn: twelve tools, chosen by exact name, that
// read the vault and answer with indented JSON or a few lines of text, each result cut to one
// round's share of the turn's window. Failures are texts for the model, never errors of the
// turn. The clock is the turn's: every "now" a tool shows or uses is `now_ms`.
// Threading: invoke runs on the turn's task; vault reads run on the blocking pool, and only the
// evidence search waits on the model queue. Hosts of different turns share nothing mutable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "vantorel/daemon/assistant/assistant_error.hpp"
#include "vantorel/harness/budget.hpp"
#include "vantorel/harness/run.hpp"
#include "vantorel/protocol/json_text.hpp"

namespace vantorel::daemon {

struct AssistantState;

class ToolHost final : public harness::ToolSurface {
public:
    // `state` must outlive the host.
    ToolHost(AssistantState& state, std::int64_t now_ms, harness::Budget budget)
        : state_(state), now_ms_(now_ms), budget_(budget) {}

    // The tool's text cut to result_share() tokens, or the error text the model is shown.
    [[nodiscard]] asio::awaitable<harness::ToolOutput> invoke(std::string_view name,
                                                              const protocol::JsonValue& args) override;

    // ⌊(window − reply reserve − margin) / (max_rounds + 1)⌋ tokens.
    [[nodiscard]] std::uint64_t result_share() const noexcept;

private:
    [[nodiscard]] asio::awaitable<AssistantResult<std::string>> search_evidence(const protocol::JsonValue& args);

    AssistantState& state_;
    const std::int64_t now_ms_;
    const harness::Budget budget_;
};

}  // namespace vantorel::daemon
