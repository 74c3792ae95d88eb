#include "vantorel/daemon/assistant/chat_stream_sink.hpp"

#include <algorithm>

#include "vantorel/daemon/runtime/daemon_log.hpp"
#include "vantorel/harness/compaction_rows.hpp"

namespace vantorel::daemon {
namespace {

using protocol::ChatStreamEvent;

protocol::CompactionStrategy wire_strategy(std::string_view strategy) {
    if (strategy == harness::kStrategyDropEarlierTurns) return protocol::CompactionStrategy::DropEarlierTurns;
    if (strategy == harness::kStrategyTrimOpening) return protocol::CompactionStrategy::TrimOpening;
    return protocol::CompactionStrategy::PruneToolResults;
}

}  // namespace

asio::awaitable<Written> write_event(ControlSocket& socket, const ChatStreamEvent& event) {
    const auto line = protocol::to_ndjson_line(event);
    if (!line) co_return std::unexpected(ErrorChain::from(line.error().text()));
    co_return co_await write_text(socket, *line);
}

asio::awaitable<void> StreamSink::tell(const ChatStreamEvent& event) {
    if (!alive_) co_return;
    if (auto written = co_await write_event(socket_, event); !written) alive_ = false;
}

asio::awaitable<harness::EmitResult> StreamSink::emit(harness::HarnessEvent event) {
    // Named before it is awaited (co_await_operand.hpp).
    auto handled = std::visit([this](auto& e) { return on(std::move(e)); }, event);
    co_await std::move(handled);
    co_return harness::EmitResult{};
}

asio::awaitable<void> StreamSink::on(harness::event::ToolCall event) {
    tool_log_.push_back(harness::ToolCallRecord{event.name, event.args, std::nullopt, std::nullopt, false, 0});
    const ChatStreamEvent line{ChatStreamEvent::ToolCall{std::move(event.name), std::move(event.args)}};
    co_await tell(line);
}

asio::awaitable<void> StreamSink::on(harness::event::ToolResult event) {
    auto pending = std::find_if(tool_log_.rbegin(), tool_log_.rend(), [&event](const harness::ToolCallRecord& r) {
        return r.name == event.name && !r.result;
    });
    if (pending != tool_log_.rend()) {
        pending->result = std::move(event.result);
        pending->chars = event.chars;
        pending->truncated = event.truncated;
        pending->dropped_tokens = event.dropped_tokens;
    }
    const ChatStreamEvent line{
        ChatStreamEvent::ToolResult{std::move(event.name), event.chars, event.truncated, event.dropped_tokens}};
    co_await tell(line);
}

asio::awaitable<void> StreamSink::on(harness::event::Token event) {
    row_.append_content(event.text);
    co_await row_.flush_if_due();
    const ChatStreamEvent line{ChatStreamEvent::Token{std::move(event.text)}};
    co_await tell(line);
}

asio::awaitable<void> StreamSink::on(harness::event::Answer event) {
    row_.set_content(event.text);
    co_await row_.flush_if_due();
    const ChatStreamEvent line{ChatStreamEvent::Answer{std::move(event.text)}};
    co_await tell(line);
}

asio::awaitable<void> StreamSink::on(harness::event::Reasoning event) {
    row_.push_reasoning(event.round, event.text);
    co_await row_.flush_if_due();
    const ChatStreamEvent line{ChatStreamEvent::Reasoning{std::move(event.text), event.round}};
    co_await tell(line);
}

asio::awaitable<void> StreamSink::on(harness::event::Usage event) {
    row_.set_usage({.prompt_tokens = event.prompt_tokens, .window_tokens = event.window_tokens, .round = event.round});
    const ChatStreamEvent line{ChatStreamEvent::Usage{event.prompt_tokens, event.window_tokens, event.round}};
    co_await tell(line);
}

asio::awaitable<void> StreamSink::on(harness::event::Progress event) {
    const auto phase = event.waiting    ? protocol::ProgressPhase::Waiting
                       : event.thinking ? protocol::ProgressPhase::Thinking
                                        : protocol::ProgressPhase::Generating;
    const ChatStreamEvent line{ChatStreamEvent::Progress{phase, event.reasoning_deltas, event.elapsed_ms, event.round}};
    co_await tell(line);
}

asio::awaitable<void> StreamSink::on(harness::event::Compaction event) {
    const harness::CompactionNotice& notice = event.notice;
    daemon_log().log("chat.compaction strategy={} rounds={}..={} tokens={}->{}", notice.strategy, notice.from_round,
                     notice.to_round, notice.tokens_before, notice.tokens_after);
    const std::uint64_t sequence = compactions_.size();
    compactions_.push_back(notice);
    const ChatStreamEvent line{ChatStreamEvent::Compaction{wire_strategy(notice.strategy), notice.from_round,
                                                           notice.to_round, notice.tokens_before, notice.tokens_after,
                                                           harness::compaction_notice_id(notice, sequence)}};
    co_await tell(line);
}

}  // namespace vantorel::daemon
