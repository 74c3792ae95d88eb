#include "vantorel/agent/queue_model.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <asio/experimental/awaitable_operators.hpp>

#include "playing_adapter.hpp"
#include "vantorel/test_support/run_coroutine.hpp"

namespace vantorel::agent {
namespace {

using harness::ModelError;
using harness::ModelReply;
using harness::StreamDelta;
using test_support::run_coroutine;
using namespace testing;
using namespace asio::experimental::awaitable_operators;

const std::vector<harness::Message> kTwoMessages = {
    {"opening", harness::Role::User, harness::MessageKind::Plain},
    {"TOOL x", harness::Role::Assistant, harness::MessageKind::ToolCall}};

// One round: the reply, and the deltas the runner's end received (read after the round).
struct Round {
    ModelReply reply;
    std::vector<StreamDelta> received;
};

asio::awaitable<Round> one_round(QueueModel& model, harness::TurnConfig config) {
    auto [sender, receiver] = common::make_bounded_channel<StreamDelta>(harness::kStreamDeltaRoom);
    Round round;
    round.reply = co_await model.generate("system text", "the prompt", kTwoMessages, config, 1, std::move(sender));
    while (auto delta = receiver.try_receive()) round.received.push_back(std::move(*delta));
    co_return round;
}

// Takes one delta, then stops listening.
asio::awaitable<void> listen_to_one(common::ChannelReceiver<StreamDelta> receiver) {
    (void)co_await receiver.receive();
    receiver.close();
    asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::hours(1));
    co_await never.async_wait(asio::use_awaitable);
}

asio::awaitable<void> cancel_and_wait(harness::CancelToken cancel) {
    cancel.cancel();
    asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::hours(1));
    co_await never.async_wait(asio::use_awaitable);
}

std::string reply_text(const ModelReply& reply) {
    return reply ? "text: " + *reply : "error: " + reply.error().text();
}

TEST(QueueModelTest, MapsHowTheJobEnded) {
    struct Case {
        models::AdapterResult answer;
        std::string expected;
        ModelError::Kind kind;
    };
    const std::vector<Case> cases = {
        {llm_text("  kept as produced\n"), "text:   kept as produced\n", ModelError::Kind::Failed},
        {llm_text(" \n\t"), "error: empty llm text", ModelError::Kind::Failed},
        {models::ModelOutput(models::EmbeddingOutput{{0.5F}}), "error: wrong llm output type",
         ModelError::Kind::Failed},
        {std::unexpected(models::AdapterError::asset_missing("weights")), "error: language model is not available",
         ModelError::Kind::Unavailable},
        // Only the adapter's kind says that a model is missing, never the words of a failure.
        {std::unexpected(models::AdapterError::invalid_output("Endpoint Has No MiSsInG piece")),
         "error: model worker returned invalid output: Endpoint Has No MiSsInG piece", ModelError::Kind::Failed},
        {std::unexpected(models::AdapterError::invalid_output("bad json")),
         "error: model worker returned invalid output: bad json", ModelError::Kind::Failed},
    };
    for (const auto& c : cases) {
        Bench bench({{{}, c.answer}});
        QueueModel model(bench.queue, std::nullopt, nullptr);
        const auto round = run_coroutine(bench.io, one_round(model, {}));
        EXPECT_EQ(reply_text(round.reply), c.expected);
        if (!round.reply) {
            EXPECT_EQ(round.reply.error().kind(), c.kind) << c.expected;
        }
    }
}

TEST(QueueModelTest, SubmitsThePromptSystemAndMessagesAsOneLanguageModelJob) {
    Bench bench({{{}, llm_text("ok")}});
    QueueModel model(bench.queue, std::nullopt, nullptr);
    EXPECT_EQ(reply_text(run_coroutine(bench.io, one_round(model, {})).reply), "text: ok");
    const std::vector<models::LlmInput> expected = {
        {"the prompt", "system text", {{"user", "opening"}, {"assistant", "TOOL x"}}}};
    EXPECT_EQ(bench.adapter->inputs(), expected);
    const auto jobs = bench.queue.list();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, models::JobState::Done);
}

TEST(QueueModelTest, WithoutAnAdapterIsUnavailableAndQueuesNothing) {
    asio::io_context io;
    auto queue = *models::ModelQueue::create(io.get_executor(), {});
    QueueModel model(queue, std::nullopt, nullptr);
    const auto round = run_coroutine(io, one_round(model, {}));
    EXPECT_EQ(reply_text(round.reply), "error: language model is not available");
    EXPECT_TRUE(queue.list().empty());
}

TEST(QueueModelTest, PassesEveryDeltaOnOnlyWithATokenSink) {
    const std::vector<models::LlmDelta> deltas = {{"hmm", true}, {"FINAL ", false}, {"yes", false}};
    for (const bool streaming : {true, false}) {
        Bench bench({{deltas, llm_text("FINAL yes")}});
        QueueModel model(bench.queue, std::nullopt, streaming ? &bench.sink : nullptr);
        const auto round = run_coroutine(bench.io, one_round(model, {}), 3);
        EXPECT_EQ(reply_text(round.reply), "text: FINAL yes");
        const std::vector<StreamDelta> expected = {{"hmm", true}, {"FINAL ", false}, {"yes", false}};
        EXPECT_EQ(round.received, streaming ? expected : std::vector<StreamDelta>{});
        // The registration went with the round.
        EXPECT_EQ(bench.sink.take(bench.queue.list().at(0).id), std::nullopt);
    }
}

// More deltas than either channel holds, with the runner gone after the first: the round still
// ends with the job's whole text.
TEST(QueueModelTest, KeepsWaitingForTheJobWhenTheRunnerStopsListening) {
    std::vector<models::LlmDelta> many;
    for (int i = 0; i < 200; ++i) many.push_back({"x", false});
    Bench bench({{many, llm_text("the whole reply")}});
    QueueModel model(bench.queue, std::nullopt, &bench.sink);
    const harness::TurnConfig config{};
    auto scenario = [&]() -> asio::awaitable<ModelReply> {
        auto [sender, receiver] = common::make_bounded_channel<StreamDelta>(harness::kStreamDeltaRoom);
        auto reply =
            co_await (model.generate("s", "p", {}, config, 1, std::move(sender)) || listen_to_one(std::move(receiver)));
        co_return std::get<0>(std::move(reply));
    };
    EXPECT_EQ(reply_text(run_coroutine(bench.io, scenario(), 2)), "text: the whole reply");
}

TEST(QueueModelTest, StopsAJobQueuedBehindAnotherWhenTheTurnIsCancelled) {
    Bench bench({{{}, llm_text("unused"), true}});
    QueueModel model(bench.queue, std::nullopt, nullptr);
    const harness::TurnConfig config{};
    auto scenario = [&]() -> asio::awaitable<ModelReply> {
        const auto first = bench.queue.submit(models::LlmInput{"first", std::nullopt, {}});
        co_await bench.adapter->until_started(1);
        auto [sender, receiver] = common::make_bounded_channel<StreamDelta>(harness::kStreamDeltaRoom);
        auto reply =
            co_await (model.generate("s", "p", {}, config, 1, std::move(sender)) || cancel_and_wait(config.cancel));
        (void)bench.queue.cancel(*first);
        co_return std::get<0>(std::move(reply));
    };
    EXPECT_EQ(reply_text(run_coroutine(bench.io, scenario())), "error: stopped");
    const auto jobs = bench.queue.list();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1].state, models::JobState::Cancelled);
    EXPECT_EQ(jobs[1].last_error, models::JobError::from_queue("cancelled by caller"));
    EXPECT_EQ(bench.adapter->inputs().size(), 1u);
}

TEST(QueueModelTest, ConvertsMessages) {
    EXPECT_EQ(to_model_message({"be kind", harness::Role::System, harness::MessageKind::Notice}),
              (models::ChatMessage{"system", "be kind"}));
}

}  // namespace
}  // namespace vantorel::agent
