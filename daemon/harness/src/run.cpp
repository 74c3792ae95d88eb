#include "vantorel/harness/run.hpp"

#include <array>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "vantorel/common/clock.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/harness/fence.hpp"
#include "vantorel/harness/history.hpp"
#include "vantorel/harness/run_hand_over.hpp"
#include "vantorel/harness/tokens.hpp"
#include "vantorel/harness/transcript.hpp"
#include "vantorel/harness/wire.hpp"

namespace vantorel::harness {

namespace {

using namespace asio::experimental::awaitable_operators;

constexpr std::string_view kEmptyOutput = "model returned empty output";
constexpr std::string_view kNeverUsable = "the model never produced a usable tool call or answer";
constexpr std::string_view kLastRoundNote =
    "No tool calls remain for this turn. Answer now with FINAL, from the evidence above, and say what you could "
    "not check.";

// What ended a wait of the round's reader: 0 a delta (readable false once the channel has
// ended), 1 the generation's end, 2 the progress tick, 3 the turn's cancellation.
struct RoundWake {
    std::size_t index = 0;
    bool readable = true;
};

// The reader's four wake-ups raced in one group: nested pairs would tear down three groups, one
// after another, on every wake-up, and a delta would wait that many turns of the runtime behind
// whatever else runs there, such as the rest of the stream being read. As with the pairwise
// race, the first to complete without an error wins and the others are cancelled.
asio::awaitable<RoundWake> wait_for_round(const common::ChannelReceiver<StreamDelta>& deltas,
                                          const common::ChangeBroadcast::Subscription& finish,
                                          asio::steady_timer& ticker, const CancelToken& cancel) {
    const auto executor = co_await asio::this_coro::executor;
    // Named (co_await_operand.hpp).
    auto group = asio::experimental::make_parallel_group(
        asio::co_spawn(executor, deltas.readable(), asio::experimental::deferred),
        asio::co_spawn(executor, finish.changed(), asio::experimental::deferred),
        ticker.async_wait(asio::experimental::deferred),
        asio::co_spawn(executor, cancel.cancelled(), asio::experimental::deferred));
    auto [order, delta_error, readable, finish_error, tick_error, cancel_error] =
        co_await group.async_wait(asio::experimental::wait_for_one_success(), asio::use_awaitable);
    const std::array<bool, 4> succeeded = {!delta_error, !finish_error, !tick_error, !cancel_error};
    for (const std::size_t index : order) {
        if (succeeded[index]) co_return RoundWake{.index = index, .readable = readable};
    }
    if (delta_error) std::rethrow_exception(delta_error);
    if (finish_error) std::rethrow_exception(finish_error);
    if (cancel_error) std::rethrow_exception(cancel_error);
    throw std::system_error(tick_error);
}

struct RoundOutcome {
    std::string reply;
    AnswerGate gate;
    std::string thinking;
};

struct RoundState {
    std::uint64_t number = 0;
    RoundOutcome outcome;
    std::uint64_t thinking_deltas = 0;
    bool generation_ended = false;
};

template <class T>
using Result = std::expected<T, LoopError>;

// The turn's opening as every round repeats it, and the rounds' record after it.
struct OpenedTurn {
    RenderedOpening rendered;
    Transcript transcript;
};

// What one round asks the model.
struct RoundPrompt {
    std::string text;
    std::vector<Message> messages;
};

class TurnRunner {
public:
    TurnRunner(ModelSurface& model, ToolSurface& tools, EventSink& sink, const TurnConfig& config,
               std::string_view system)
        : model_(model), tools_(tools), sink_(sink), config_(config), system_(system) {}

    asio::awaitable<Result<Turn>> run(Opening opening);

private:
    // Takes a named event (co_await_operand.hpp).
    asio::awaitable<EmitResult> emit(HarnessEvent& event) { return sink_.emit(std::move(event)); }
    asio::awaitable<EmitResult> record_compactions(std::vector<CompactionNotice> notices);
    asio::awaitable<Result<OpenedTurn>> open_turn(Opening opening);
    asio::awaitable<Result<RoundPrompt>> prompt_round(const OpenedTurn& opened, Transcript& transcript,
                                                      std::uint64_t round);
    // True once the reply answered the turn; false when the turn goes on to another round.
    asio::awaitable<Result<bool>> follow_reply(RoundOutcome& outcome, Transcript& transcript, std::uint64_t round);
    asio::awaitable<Result<RoundOutcome>> generate_gated(std::string_view prompt, std::span<const Message> messages,
                                                         std::uint64_t round);
    asio::awaitable<void> generate_into(std::string_view prompt, std::span<const Message> messages, std::uint64_t round,
                                        StreamDeltaSender deltas, HandOver<ModelReply>& end);
    asio::awaitable<void> read_round(common::ChannelReceiver<StreamDelta>& deltas, HandOver<ModelReply>& end,
                                     std::uint64_t round, std::optional<Result<RoundOutcome>>& outcome);
    asio::awaitable<EmitResult> take_delta(StreamDelta& delta, RoundState& round);
    // Waits for the round's next wake-up; true when it was the progress tick.
    asio::awaitable<bool> wait_in_round(const common::ChannelReceiver<StreamDelta>& deltas,
                                        const common::ChangeBroadcast::Subscription& finish, asio::steady_timer& ticker,
                                        bool& deltas_open);
    asio::awaitable<Result<Truncated>> call_tool(const ToolCall& call);

    ModelSurface& model_;
    ToolSurface& tools_;
    EventSink& sink_;
    const TurnConfig& config_;
    std::string_view system_;
    Turn turn_;
};

asio::awaitable<EmitResult> TurnRunner::record_compactions(std::vector<CompactionNotice> notices) {
    for (const auto& notice : notices) {
        HarnessEvent compaction = event::Compaction{notice};
        const auto emitted = co_await emit(compaction);
        if (!emitted) co_return emitted;
        turn_.compactions.push_back(notice);
    }
    co_return EmitResult{};
}

asio::awaitable<Result<OpenedTurn>> TurnRunner::open_turn(Opening opening) {
    const Budget& budget = config_.budget;
    if (config_.compaction != nullptr) {
        History history(std::move(opening.history));
        auto notices = config_.compaction->compact_history(history, opening_share(budget));
        opening.history = std::move(history.messages());
        const auto done = co_await record_compactions(std::move(notices));
        if (!done) co_return std::unexpected(done.error());
    }
    RenderedOpening rendered = opening.render_messages(budget, untrusted);
    std::string prefix = flatten(rendered.messages) + "\n";
    if (const auto dropped = rendered.seed_dropped_tokens + rendered.task_dropped_tokens; dropped > 0) {
        const auto after = estimate_tokens(prefix);
        std::vector<CompactionNotice> trimmed(1, CompactionNotice{kStrategyTrimOpening, 0, 0, after + dropped, after});
        const auto done = co_await record_compactions(std::move(trimmed));
        if (!done) co_return std::unexpected(done.error());
    }
    co_return OpenedTurn{std::move(rendered), Transcript(std::move(prefix), untrusted)};
}

asio::awaitable<Result<RoundPrompt>> TurnRunner::prompt_round(const OpenedTurn& opened, Transcript& transcript,
                                                              std::uint64_t round) {
    const Budget& budget = config_.budget;
    if (config_.compaction != nullptr) {
        auto notices = config_.compaction->compact(transcript, budget);
        const auto done = co_await record_compactions(std::move(notices));
        if (!done) co_return std::unexpected(done.error());
    }
    RoundPrompt prompt{.text = transcript.render(), .messages = opened.rendered.messages};
    for (auto& message : transcript.messages()) prompt.messages.push_back(std::move(message));
    turn_.prompt_tokens = estimate_tokens(prompt.text);
    turn_.window_tokens = budget.window_tokens;
    turn_.rounds = round;
    HarnessEvent usage = event::Usage{turn_.prompt_tokens, turn_.window_tokens, round};
    const auto emitted = co_await emit(usage);
    if (!emitted) co_return std::unexpected(emitted.error());
    co_return prompt;
}

asio::awaitable<Result<bool>> TurnRunner::follow_reply(RoundOutcome& outcome, Transcript& transcript,
                                                       std::uint64_t round) {
    const bool last_round = round == config_.budget.max_rounds;
    auto reply = classify(outcome.reply);
    if (auto* answer = std::get_if<reply::Final>(&reply)) {
        // What the user has not seen of the answer still reaches them. When a retry answered
        // afresh, the turn's answer is the retry's, and it is shown instead of what streamed.
        if (auto unseen = outcome.gate.unseen_answer(answer->answer)) {
            HarnessEvent shown_event = unseen->replaces ? HarnessEvent(event::Answer{std::move(unseen->text)})
                                                        : HarnessEvent(event::Token{std::move(unseen->text)});
            const auto shown = co_await emit(shown_event);
            if (!shown) co_return std::unexpected(shown.error());
        }
        turn_.answer = std::move(answer->answer);
        co_return true;
    }
    if (std::holds_alternative<reply::Empty>(reply)) {
        co_return std::unexpected(LoopError::from_model(ModelError::failed(std::string(kEmptyOutput))));
    }
    if (auto* malformed = std::get_if<MalformedCall>(&reply)) {
        if (last_round) co_return std::unexpected(LoopError::from_model(ModelError::failed(std::string(kNeverUsable))));
        transcript.push_control(malformed_note(*malformed));
        co_return false;
    }
    auto& call = std::get<ToolCall>(reply);
    if (last_round) co_return std::unexpected(LoopError::exhausted());
    auto output = co_await call_tool(call);
    if (!output) co_return std::unexpected(output.error());
    turn_.tool_log.push_back(ToolCallRecord::from_output(call.name, call.args, *output));
    turn_.tool_results.push_back(output->text);
    transcript.push(std::move(call.name), std::move(call.args), std::move(*output));
    if (round + 1 == config_.budget.max_rounds) transcript.push_control(std::string(kLastRoundNote));
    co_return false;
}

asio::awaitable<Result<Turn>> TurnRunner::run(Opening opening) {
    auto opened = co_await open_turn(std::move(opening));
    if (!opened) co_return std::unexpected(opened.error());
    Transcript& transcript = opened->transcript;
    for (std::uint64_t round = 1; round <= config_.budget.max_rounds; ++round) {
        if (config_.cancel.is_cancelled()) co_return std::unexpected(LoopError::stopped());
        const auto prompt = co_await prompt_round(*opened, transcript, round);
        if (!prompt) co_return std::unexpected(prompt.error());
        auto outcome = co_await generate_gated(prompt->text, prompt->messages, round);
        if (!outcome) co_return std::unexpected(outcome.error());
        if (!common::trim_white_space(outcome->thinking).empty()) {
            turn_.reasoning.push_back({round, std::move(outcome->thinking), std::nullopt});
        }
        const auto answered = co_await follow_reply(*outcome, transcript, round);
        if (!answered) co_return std::unexpected(answered.error());
        if (*answered) co_return std::move(turn_);
    }
    co_return std::unexpected(LoopError::exhausted());
}

// The generation and the loop reading its deltas run side by side; the reading loop decides
// when the round is over, and the race then abandons a generation still under way.
asio::awaitable<Result<RoundOutcome>> TurnRunner::generate_gated(std::string_view prompt,
                                                                 std::span<const Message> messages,
                                                                 std::uint64_t round) {
    auto [sender, receiver] = common::make_bounded_channel<StreamDelta>(kStreamDeltaRoom);
    HandOver<ModelReply> end;
    std::optional<Result<RoundOutcome>> outcome;
    co_await (generate_into(prompt, messages, round, std::move(sender), end) ||
              read_round(receiver, end, round, outcome));
    // No outcome only when the whole turn was cancelled from outside.
    if (!outcome) co_return std::unexpected(LoopError::stopped());
    co_return std::move(*outcome);
}

asio::awaitable<void> TurnRunner::generate_into(std::string_view prompt, std::span<const Message> messages,
                                                std::uint64_t round, StreamDeltaSender deltas,
                                                HandOver<ModelReply>& end) {
    ModelReply reply = std::unexpected(ModelError::stopped());
    try {
        reply = co_await model_.generate(system_, prompt, messages, config_, round, std::move(deltas));
    } catch (const std::exception& error) {
        reply = std::unexpected(ModelError::failed(error.what()));
    }
    end.put(std::move(reply));
    co_await end.released();
}

asio::awaitable<EmitResult> TurnRunner::take_delta(StreamDelta& delta, RoundState& round) {
    if (delta.reasoning) {
        // Thinking that arrives after the generation has ended is neither shown nor kept.
        if (round.generation_ended) co_return EmitResult{};
        ++round.thinking_deltas;
        round.outcome.thinking += delta.text;
        HarnessEvent reasoning = event::Reasoning{std::move(delta.text), round.number};
        co_return co_await emit(reasoning);
    }
    for (auto& piece : round.outcome.gate.push(delta.text)) {
        HarnessEvent token = event::Token{std::move(piece)};
        const auto emitted = co_await emit(token);
        if (!emitted) co_return emitted;
    }
    co_return EmitResult{};
}

asio::awaitable<bool> TurnRunner::wait_in_round(const common::ChannelReceiver<StreamDelta>& deltas,
                                                const common::ChangeBroadcast::Subscription& finish,
                                                asio::steady_timer& ticker, bool& deltas_open) {
    if (deltas_open) {
        const RoundWake wake = co_await wait_for_round(deltas, finish, ticker, config_.cancel);
        if (wake.index == 0 && !wake.readable) deltas_open = false;
        co_return wake.index == 2;
    }
    auto ready = co_await (finish.changed() || ticker.async_wait(asio::use_awaitable) || config_.cancel.cancelled());
    // 0 the generation's end, 1 the tick, 2 the cancellation.
    co_return ready.index() == 1;
}

asio::awaitable<void> TurnRunner::read_round(common::ChannelReceiver<StreamDelta>& deltas, HandOver<ModelReply>& end,
                                             std::uint64_t number, std::optional<Result<RoundOutcome>>& outcome) {
    RoundState round{.number = number};
    const auto start = common::steady_now();
    asio::steady_timer ticker(co_await asio::this_coro::executor);
    auto next_tick = start + kProgressInterval;
    bool deltas_open = true;
    std::optional<std::string> reply;

    for (;;) {
        // Looked at on every pass, so a stream of deltas cannot hold an abort back.
        if (config_.cancel.is_cancelled()) {
            outcome = std::unexpected(LoopError::stopped());
            break;
        }
        if (auto delta = deltas.try_receive()) {
            const auto taken = co_await take_delta(*delta, round);
            if (!taken) {
                outcome = std::unexpected(taken.error());
                break;
            }
            continue;
        }
        if (reply) {
            round.outcome.reply = std::move(*reply);
            outcome = std::move(round.outcome);
            break;
        }
        const auto finish = end.watch();
        if (auto ended = end.take()) {
            if (!*ended) {
                outcome = std::unexpected(LoopError::from_model(std::move(ended->error())));
                break;
            }
            // Take what the generation left queued, then end the round.
            reply = std::move(**ended);
            round.generation_ended = true;
            continue;
        }

        ticker.expires_at(next_tick);
        if (!co_await wait_in_round(deltas, finish, ticker, deltas_open)) continue;
        const auto now = common::steady_now();
        while (next_tick <= now) next_tick += kProgressInterval;
        if (round.outcome.gate.emitted()) continue;
        HarnessEvent progress = event::Progress{round.thinking_deltas > 0, round.thinking_deltas, elapsed_ms(start),
                                                number, model_.waits_for_model()};
        const auto emitted = co_await emit(progress);
        if (!emitted) {
            outcome = std::unexpected(emitted.error());
            break;
        }
    }
    deltas.close();
    end.release();
}

asio::awaitable<Result<Truncated>> TurnRunner::call_tool(const ToolCall& call) {
    if (config_.cancel.is_cancelled()) co_return std::unexpected(LoopError::stopped());
    HarnessEvent started = event::ToolCall{call.name, call.args};
    const auto announced = co_await emit(started);
    if (!announced) co_return std::unexpected(announced.error());
    auto raced = co_await (tools_.invoke(call.name, call.args) || config_.cancel.cancelled());
    if (raced.index() == 1) co_return std::unexpected(LoopError::stopped());
    auto invoked = std::get<0>(std::move(raced));
    Truncated output = invoked ? std::move(*invoked) : Truncated{"ERROR: " + invoked.error().text(), 0, 0, false};
    HarnessEvent finished = event::ToolResult{call.name, output.text, common::count_scalars(output.text),
                                              output.truncated, output.dropped_tokens};
    const auto emitted = co_await emit(finished);
    if (!emitted) co_return std::unexpected(emitted.error());
    co_return output;
}

}  // namespace

asio::awaitable<EmitResult> Discard::emit(HarnessEvent) {
    co_return EmitResult{};
}

asio::awaitable<std::expected<Turn, LoopError>> run_turn(Opening opening, ModelSurface& model, ToolSurface& tools,
                                                         EventSink& sink, const TurnConfig& config,
                                                         std::string_view system) {
    TurnRunner runner(model, tools, sink, config, system);
    co_return co_await runner.run(std::move(opening));
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) noexcept {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(common::steady_now() - start);
    if (elapsed.count() <= 0) return 0;
    return static_cast<std::uint64_t>(elapsed.count());
}

}  // namespace vantorel::harness
