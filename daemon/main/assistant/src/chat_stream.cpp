#include "vantorel/daemon/assistant/chat_stream.hpp"

#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include "vantorel/contract/error_code.hpp"
#include "vantorel/agent/queue_model.hpp"
#include "vantorel/agent/tool_guide.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/daemon/assistant/chat_context.hpp"
#include "vantorel/daemon/assistant/chat_requests.hpp"
#include "vantorel/daemon/assistant/chat_send.hpp"
#include "vantorel/daemon/assistant/chat_stream_sink.hpp"
#include "vantorel/daemon/assistant/chat_turn_row.hpp"
#include "vantorel/daemon/assistant/tool_host.hpp"
#include "vantorel/daemon/models/ready_model.hpp"
#include "vantorel/daemon/runtime/daemon_log.hpp"
#include "vantorel/harness/compaction_rows.hpp"
#include "vantorel/harness/run.hpp"
#include "vantorel/protocol/json_text.hpp"

namespace vantorel::daemon {
namespace {

using namespace asio::experimental::awaitable_operators;
using protocol::ChatStreamEvent;

enum class TurnEnd { Completed, Stopped, Failed };

struct AgentOutcome {
    TurnEnd end = TurnEnd::Failed;
    std::string failure;  // for Failed
    std::string answer;   // for Completed
};

// What one streamed turn works with, gathered once per request.
struct StreamTurn {
    AssistantState& state;
    SharedAssistantState shared;  // what `state` refers to, for the work left after the turn
    ControlSocket& socket;
    harness::CancelToken token;
    harness::Budget budget;
    std::int64_t clock_ms = 0;
    std::string message;  // trimmed
    std::string conversation_id;
};

// Every argument of an awaited call here is a named value or a view (co_await_operand.hpp).
asio::awaitable<Written> write_error(ControlSocket& socket, std::string_view message,
                                     contract::ErrorCode code = contract::ErrorCode::Failed) {
    const ChatStreamEvent event{ChatStreamEvent::Error{std::string(message), code}};
    co_return co_await write_event(socket, event);
}

AgentOutcome outcome_of(const harness::LoopError& error) {
    if (error.kind() == harness::LoopError::Kind::Stopped) return {TurnEnd::Stopped, {}};
    return {TurnEnd::Failed, error.text()};
}

asio::awaitable<AgentOutcome> run_agent(StreamTurn& turn, std::string seed, std::vector<harness::Message> history,
                                        StreamSink& sink) {
    harness::Opening opening = build_stream_opening(std::move(seed), std::move(history), turn.message);
    const std::string system = fmt::format("{}\n\n{}", kStreamPrompt, agent::kToolGuide);
    agent::QueueModel model(turn.state.queue, std::nullopt, &turn.state.llm_token_sink);
    ToolHost tools(turn.state, turn.clock_ms, turn.budget);
    const harness::PruneToolResults compaction;
    const harness::TurnConfig config{.cancel = turn.token, .budget = turn.budget, .compaction = &compaction};
    auto result = co_await harness::run_turn(std::move(opening), model, tools, sink, config, system);
    if (!result) co_return outcome_of(result.error());
    co_return AgentOutcome{TurnEnd::Completed, {}, std::move(result->answer)};
}

std::optional<std::string> stored_detail(const harness::CompactionNotice& notice) {
    try {
        return protocol::to_compact_json(harness::compaction_detail(notice));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Stored after the turn row, yet read back before it, at the clock + 1.
asio::awaitable<void> store_compaction_rows(StreamTurn& turn, const std::vector<harness::CompactionNotice>& notices,
                                            const TurnRow& row) {
    for (const auto& notice : notices) {
        auto append = [id = turn.conversation_id, reply = row.message_id(), line = harness::compaction_line(notice),
                       detail = stored_detail(notice), at = row_time_after(turn.clock_ms, 1)](store::Vault& vault) {
            return vault.conversations().insert_message_before(id, reply, "compaction", line, detail, at);
        };
        if (auto appended = co_await turn.state.vault.run(std::move(append)); !appended) {
            daemon_log().log("chat.compaction row failed: {}", appended.error().text());
        }
    }
}

// Runs on its own after the turn: nothing waits for it, and the connection is free meanwhile.
asio::awaitable<void> enforce_retention(SharedAssistantState state) {
    auto enforce = [live = state->live_turns](store::Vault& vault) {
        return vault.conversations().enforce_retention(live->conversation_ids());
    };
    auto evicted = co_await state->vault.run(std::move(enforce));
    if (!evicted) {
        daemon_log().log("chat.retention failed: {}", evicted.error().text());
    } else if (!evicted->empty()) {
        daemon_log().log("chat.retention evicted {} conversation(s)", evicted->size());
    }
}

// `done`, `aborted` or `error`, while the output is on.
asio::awaitable<Written> write_last_line(StreamTurn& turn, const AgentOutcome& outcome, const StreamSink& sink,
                                         const TurnRow& row) {
    if (!sink.alive()) co_return Written{};
    if (outcome.end == TurnEnd::Failed) co_return co_await write_error(turn.socket, outcome.failure);
    if (outcome.end == TurnEnd::Stopped) {
        const ChatStreamEvent aborted{ChatStreamEvent::Aborted{row.message_id(), turn.conversation_id}};
        co_return co_await write_event(turn.socket, aborted);
    }
    const ChatStreamEvent done{ChatStreamEvent::Done{row.message_id(), turn.conversation_id}};
    co_return co_await write_event(turn.socket, done);
}

asio::awaitable<Written> settle_turn(StreamTurn& turn, const AgentOutcome& outcome, StreamSink& sink, TurnRow& row,
                                     std::optional<LiveTurns::Registration>& registration) {
    row.set_tool_log(serialize_tool_log(sink.tool_log()));
    const std::vector<harness::CompactionNotice>& notices = sink.compactions();
    co_await store_compaction_rows(turn, notices, row);
    // A completed turn stores its answer as the client was shown it (an answer that replaced the
    // pieces before it included), without the white space the stream kept around it.
    if (outcome.end == TurnEnd::Completed) row.set_content(outcome.answer);
    const TurnStatus status = outcome.end == TurnEnd::Completed ? TurnStatus::Complete : TurnStatus::Aborted;
    if (auto written = co_await row.write(status); !written) {
        daemon_log().log("chat.row close failed: {}", written.error().text());
    }
    // The client waits for its last line once the row is stored, not for the retention pass; the
    // conversation is free for its next turn from that line on.
    const Written written = co_await write_last_line(turn, outcome, sink, row);
    registration.reset();
    asio::co_spawn(co_await asio::this_coro::executor, enforce_retention(turn.shared), asio::detached);
    co_return written;
}

// What a turn reads before it starts, in one vault job: the requested conversation (none for a
// new one) with its stored messages, read before the new message is stored, and the seed.
struct TurnReading {
    std::optional<std::string> conversation_id;
    std::vector<store::ConversationMessage> stored;
    std::string seed;
};

AssistantResult<TurnReading> read_for_turn(store::Vault& vault, const std::optional<std::string>& requested_id,
                                           std::int64_t clock_ms) {
    auto found = find_conversation(vault, requested_id);
    if (!found) return std::unexpected(std::move(found.error()));
    TurnReading reading;
    if (*found) {
        reading.conversation_id = std::move((*found)->id);
        reading.stored = std::move((*found)->messages);
    }
    reading.seed = chat_seed(vault, clock_ms);
    return reading;
}

// The turn's first rows, stored while the model is already asked, as the disk is slow to
// confirm them. When they cannot be stored, the turn is stopped and `failure` says why.
asio::awaitable<void> store_opening(StreamTurn& turn, TurnOpening opening, std::optional<std::string>& failure) {
    if (auto stored = co_await store_turn_opening(turn.state.vault, std::move(opening)); !stored) {
        failure = stored.error().text();
        turn.token.cancel();
    }
}

asio::awaitable<Written> run_chat_stream_registered(StreamTurn& turn, const std::optional<std::string>& requested_id,
                                                    bool model_ready) {
    if (turn.message.empty()) co_return co_await write_error(turn.socket, kEmptyMessage);
    if (!model_ready)
        co_return co_await write_error(turn.socket, contract::kNotConfiguredText, contract::ErrorCode::NotConfigured);

    // A turn on a conversation that exists claims it before anything is read: the rows of a turn
    // already running there may still be on their way to the vault, and it is busy either way.
    std::optional<LiveTurns::Registration> registration;
    const std::string_view requested = requested_id ? common::trim_white_space(*requested_id) : std::string_view{};
    if (!requested.empty()) {
        auto claimed = turn.state.live_turns->claim(std::string(requested), turn.token);
        if (!claimed) co_return co_await write_error(turn.socket, kTurnAlreadyRunning);
        registration.emplace(std::move(*claimed));
    }
    auto read = [requested_id, clock_ms = turn.clock_ms](store::Vault& vault) {
        return read_for_turn(vault, requested_id, clock_ms);
    };
    auto reading = co_await turn.state.vault.run(std::move(read));
    // Told to the client: a stream that closes without `done` or `error` looks like a crash.
    if (!reading) co_return co_await write_error(turn.socket, reading.error().text());
    TurnOpening opening = TurnOpening::planned(std::move(reading->conversation_id), turn.message, turn.clock_ms);
    turn.conversation_id = opening.conversation_id;
    if (!registration) {
        auto claimed = turn.state.live_turns->claim(turn.conversation_id, turn.token);
        if (!claimed) co_return co_await write_error(turn.socket, kTurnAlreadyRunning);
        registration.emplace(std::move(*claimed));
    }
    std::vector<harness::Message> history = history_messages(reading->stored);

    TurnRow row(turn.state.vault, opening.turn_row_id);
    const ChatStreamEvent started{ChatStreamEvent::Started{row.message_id(), turn.conversation_id}};
    const bool alive = static_cast<bool>(co_await write_event(turn.socket, started));
    StreamSink sink(turn.socket, row, alive);
    // The model is asked at once; the rows are stored beside it, and settled only once they are in.
    std::optional<std::string> failure;
    const AgentOutcome outcome = co_await (run_agent(turn, std::move(reading->seed), std::move(history), sink) &&
                                           store_opening(turn, std::move(opening), failure));
    if (failure) {
        if (!sink.alive()) co_return Written{};
        co_return co_await write_error(turn.socket, *failure);
    }
    co_return co_await settle_turn(turn, outcome, sink, row, registration);
}

}  // namespace

asio::awaitable<Written> handle_chat_stream(SharedAssistantState state, std::optional<std::string> conversation_id,
                                            std::string message, ControlSocket& socket, harness::CancelToken token) {
    const ModelBudget model = co_await ready_model(state->models);
    StreamTurn turn{.state = *state,
                    .shared = state,
                    .socket = socket,
                    .token = std::move(token),
                    .budget = turn_budget(model),
                    .clock_ms = common::now_ms(),
                    .message = std::string(common::trim_white_space(message)),
                    .conversation_id = {}};
    co_return co_await run_chat_stream_registered(turn, conversation_id, model.ready);
}

}  // namespace vantorel::daemon
