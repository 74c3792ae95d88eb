#include "vantorel/agent/readonly_agent.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playing_adapter.hpp"
#include "vantorel/agent/tool_guide.hpp"
#include "vantorel/test_support/run_coroutine.hpp"

namespace vantorel::agent {
namespace {

using namespace testing;
using test_support::run_coroutine;

class ClockTool final : public harness::ToolSurface {
public:
    asio::awaitable<harness::ToolOutput> invoke(std::string_view, const nlohmann::json&) override {
        ++calls;
        co_return harness::Truncated{"noon", 0, 0, false};
    }
    int calls = 0;
};

std::string outcome_text(const std::expected<AgentTurn, AgentError>& turn) {
    return turn ? "answer: " + turn->answer : "error: " + turn.error().text();
}

TEST(ReadonlyAgentTest, AnswersOrFailsWithTheTurnsText) {
    struct Case {
        models::AdapterResult reply;
        std::string outcome;
        int tool_calls;
    };
    const std::vector<Case> cases = {
        {llm_text("FINAL\nIt was noon."), "answer: It was noon.", 0},
        {std::unexpected(models::AdapterError::asset_missing("llm")), "error: language model is not available", 0},
        {llm_text("TOOL get_now\nARGS {}"), "error: agent loop exhausted", 5},
        {llm_text("TOOL get_now\nARGS {"), "error: the model never produced a usable tool call or answer", 0},
    };
    for (const auto& c : cases) {
        Bench bench({{{}, c.reply}});
        ClockTool tools;
        const auto turn = run_coroutine(
            bench.io, run_readonly_agent_traced({{}, "", "when?"}, bench.queue, tools, "Answer from the vault."));
        EXPECT_EQ(outcome_text(turn), c.outcome);
        EXPECT_EQ(tools.calls, c.tool_calls) << c.outcome;
        if (!turn) {
            const bool unavailable = c.outcome == "error: language model is not available";
            EXPECT_EQ(turn.error().kind(), unavailable ? AgentError::Kind::ModelUnavailable : AgentError::Kind::Failed);
        }
    }
}

TEST(ReadonlyAgentTest, RunsUnderTheFixedBudgetWithThePromptAndTheToolGuide) {
    Bench bench({{{}, llm_text("TOOL get_now\nARGS {}")}, {{}, llm_text("FINAL done")}});
    ClockTool tools;
    const auto turn =
        run_coroutine(bench.io, run_readonly_agent_traced({{}, "", "when?"}, bench.queue, tools, "Be brief."));
    ASSERT_TRUE(turn) << turn.error().text();
    EXPECT_EQ(turn->answer, "done");
    EXPECT_EQ(turn->window_tokens, 16384u);
    EXPECT_EQ(turn->rounds, 2u);
    ASSERT_EQ(turn->tool_log.size(), 1u);
    EXPECT_EQ(turn->tool_log[0].result, "noon");
    EXPECT_TRUE(turn->compactions.empty());
    const auto inputs = bench.adapter->inputs();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].system, "Be brief.\n\n" + std::string(kToolGuide));
    EXPECT_EQ(kToolGuide.size(), 2395u);
    EXPECT_TRUE(kToolGuide.starts_with("Tools (call at most one per reply)."));
    EXPECT_TRUE(kToolGuide.ends_with("FINAL\n<answer text>"));

    // A task longer than the opening's share is cut and says so; only the answer is kept.
    Bench cut({{{}, llm_text("FINAL ok")}});
    const auto trimmed =
        run_coroutine(cut.io, run_readonly_agent({{}, "", std::string(20000, 'q')}, cut.queue, tools, "Be brief."));
    EXPECT_EQ(trimmed, "ok");
    Bench traced({{{}, llm_text("FINAL ok")}});
    const auto with_trace = run_coroutine(
        traced.io, run_readonly_agent_traced({{}, "", std::string(20000, 'q')}, traced.queue, tools, "Be brief."));
    ASSERT_TRUE(with_trace);
    ASSERT_EQ(with_trace->compactions.size(), 1u);
    EXPECT_EQ(with_trace->compactions[0].strategy, harness::kStrategyTrimOpening);
}

}  // namespace
}  // namespace vantorel::agent
