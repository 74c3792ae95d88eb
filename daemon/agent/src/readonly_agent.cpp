#include "vantorel/agent/readonly_agent.hpp"

#include "vantorel/agent/queue_model.hpp"
#include "vantorel/agent/tool_guide.hpp"
#include "vantorel/harness/cancel.hpp"

namespace vantorel::agent {

AgentTurn AgentTurn::from(harness::Turn turn) {
    return {std::move(turn.answer), std::move(turn.tool_log), std::move(turn.compactions),
            turn.prompt_tokens,     turn.window_tokens,       turn.rounds};
}

AgentError AgentError::from(const harness::LoopError& error) {
    if (const auto* model = error.model_error(); model && model->kind() == harness::ModelError::Kind::Unavailable) {
        return {Kind::ModelUnavailable, {}};
    }
    return {Kind::Failed, error.text()};
}

std::string AgentError::text() const {
    return kind_ == Kind::ModelUnavailable ? harness::ModelError::unavailable().text() : message_;
}

asio::awaitable<std::expected<AgentTurn, AgentError>> run_readonly_agent_traced(harness::Opening opening,
                                                                                const models::ModelQueue& queue,
                                                                                harness::ToolSurface& tools,
                                                                                std::string system_prompt,
                                                                                harness::CancelToken cancel) {
    const std::string system = std::move(system_prompt) + "\n\n" + std::string(kToolGuide);
    QueueModel model(queue, std::nullopt, nullptr);
    harness::Discard discard;
    const harness::PruneToolResults prune;
    const harness::TurnConfig config{std::move(cancel), kReadonlyBudget, &prune};
    auto turn = co_await harness::run_turn(std::move(opening), model, tools, discard, config, system);
    if (!turn) co_return std::unexpected(AgentError::from(turn.error()));
    co_return AgentTurn::from(std::move(*turn));
}

asio::awaitable<std::expected<std::string, AgentError>> run_readonly_agent(harness::Opening opening,
                                                                           const models::ModelQueue& queue,
                                                                           harness::ToolSurface& tools,
                                                                           std::string system_prompt,
                                                                           harness::CancelToken cancel) {
    auto turn = co_await run_readonly_agent_traced(std::move(opening), queue, tools, std::move(system_prompt),
                                                   std::move(cancel));
    if (!turn) co_return std::unexpected(std::move(turn.error()));
    co_return std::move(turn->answer);
}

}  // namespace vantorel::agent
