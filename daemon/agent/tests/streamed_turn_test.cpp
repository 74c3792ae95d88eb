// Whole turns through the real queue on a multi-threaded runtime, as the chat stream runs them:
// the adapter's deltas reach the sink as the runner's events, and a raised token stops the turn
// and cancels its job.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playing_adapter.hpp"
#include "vantorel/agent/queue_model.hpp"
#include "vantorel/test_support/run_coroutine.hpp"

namespace vantorel::agent {
namespace {

using namespace testing;
using test_support::run_coroutine;

class NoTools final : public harness::ToolSurface {
public:
    asio::awaitable<harness::ToolOutput> invoke(std::string_view, const nlohmann::json&) override {
        co_return std::unexpected(std::string("no tools here"));
    }
};

// Keeps what it is shown; raises the turn's token at the first event `stop_at` accepts.
class KeepingSink final : public harness::EventSink {
public:
    asio::awaitable<harness::EmitResult> emit(harness::HarnessEvent event) override {
        if (const auto* token = std::get_if<harness::event::Token>(&event)) tokens += token->text;
        if (const auto* reasoning = std::get_if<harness::event::Reasoning>(&event)) thinking += reasoning->text;
        ++events;
        if (fail_at && fail_at(event)) co_return std::unexpected(harness::LoopError::exhausted());
        if (stop_at && stop_at(event)) config->cancel.cancel();
        co_return harness::EmitResult{};
    }
    std::string tokens;
    std::string thinking;
    std::size_t events = 0;
    std::function<bool(const harness::HarnessEvent&)> stop_at;
    std::function<bool(const harness::HarnessEvent&)> fail_at;
    const harness::TurnConfig* config = nullptr;
};

TEST(StreamedTurnTest, StreamsTheAnswerAndTheThinkingOfEachRound) {
    std::vector<models::LlmDelta> deltas = {{"look", true}, {"ing", true}};
    for (const auto* piece : {"FINAL ", "the ", "plan ", "was ", "drafted"}) deltas.push_back({piece, false});
    Bench bench({{deltas, llm_text("FINAL the plan was drafted")}});
    QueueModel model(bench.queue, std::nullopt, &bench.sink);
    NoTools tools;
    KeepingSink sink;
    const harness::TurnConfig config{harness::CancelToken(), {16384, 2048, 1024, 6}, nullptr};
    sink.config = &config;
    const auto turn =
        run_coroutine(bench.io, harness::run_turn({{}, "", "what happened?"}, model, tools, sink, config, "s"), 3);
    ASSERT_TRUE(turn) << turn.error().text();
    EXPECT_EQ(turn->answer, "the plan was drafted");
    EXPECT_EQ(sink.tokens, "the plan was drafted");
    EXPECT_EQ(sink.thinking, "looking");
    EXPECT_EQ(turn->reasoning, (std::vector<harness::RoundReasoning>{{1, "looking", std::nullopt}}));
}

// Whether the token is raised or the sink gives up, the job the turn abandoned is cancelled
// and does not hold the model.
TEST(StreamedTurnTest, AnAbandonedTurnCancelsItsJob) {
    const auto first_token = [](const harness::HarnessEvent& event) {
        return std::holds_alternative<harness::event::Token>(event);
    };
    for (const bool sink_fails : {false, true}) {
        Bench bench({{{{"FINAL ", false}, {"partial", false}}, llm_text("unused"), true}});
        QueueModel model(bench.queue, std::nullopt, &bench.sink);
        NoTools tools;
        KeepingSink sink;
        const harness::TurnConfig config{harness::CancelToken(), {16384, 2048, 1024, 6}, nullptr};
        sink.config = &config;
        (sink_fails ? sink.fail_at : sink.stop_at) = first_token;
        const auto turn =
            run_coroutine(bench.io, harness::run_turn({{}, "", "what happened?"}, model, tools, sink, config, "s"), 3);
        ASSERT_FALSE(turn);
        EXPECT_EQ(turn.error().text(), sink_fails ? "agent loop exhausted" : "stopped");
        EXPECT_EQ(sink.tokens, "partial");
        const auto jobs = bench.queue.list();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].state, models::JobState::Cancelled) << sink_fails;
    }
}

}  // namespace
}  // namespace vantorel::agent
