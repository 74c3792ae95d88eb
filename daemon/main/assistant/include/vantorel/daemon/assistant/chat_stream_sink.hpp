// The listener of a streamed chat turn: each event of the turn becomes one chat stream line to
// the client and, where it matters, an update of the stored turn row; the tool log and the
// compaction steps are collected for the turn's settling. A failed write switches the output
// off for the rest of the turn; the turn and the row go on.
// Threading: owned by its turn's task; events arrive one at a time, each written before the next.
#pragma once

#include <vector>

#include <asio/awaitable.hpp>

#include "vantorel/daemon/assistant/chat_turn_row.hpp"
#include "vantorel/daemon/wire/reply_writing.hpp"
#include "vantorel/harness/run.hpp"
#include "vantorel/protocol/chat_stream_event.hpp"

namespace vantorel::daemon {

// One event as its line, written whole; fails when it cannot be serialized or written.
[[nodiscard]] asio::awaitable<Written> write_event(ControlSocket& socket, const protocol::ChatStreamEvent& event);

class StreamSink final : public harness::EventSink {
public:
    // `alive` as the turn's `started` write left it.
    StreamSink(ControlSocket& socket, TurnRow& row, bool alive) : socket_(socket), row_(row), alive_(alive) {}

    [[nodiscard]] asio::awaitable<harness::EmitResult> emit(harness::HarnessEvent event) override;
    // Writes while the output is on; the first failure turns it off for good.
    asio::awaitable<void> tell(const protocol::ChatStreamEvent& event);

    [[nodiscard]] bool alive() const noexcept { return alive_; }
    [[nodiscard]] const std::vector<harness::ToolCallRecord>& tool_log() const noexcept { return tool_log_; }
    [[nodiscard]] const std::vector<harness::CompactionNotice>& compactions() const noexcept { return compactions_; }

private:
    asio::awaitable<void> on(harness::event::ToolCall event);
    asio::awaitable<void> on(harness::event::ToolResult event);
    asio::awaitable<void> on(harness::event::Token event);
    asio::awaitable<void> on(harness::event::Answer event);
    asio::awaitable<void> on(harness::event::Reasoning event);
    asio::awaitable<void> on(harness::event::Usage event);
    asio::awaitable<void> on(harness::event::Progress event);
    asio::awaitable<void> on(harness::event::Compaction event);

    ControlSocket& socket_;
    TurnRow& row_;
    bool alive_;
    std::vector<harness::ToolCallRecord> tool_log_;  // in call order
    std::vector<harness::CompactionNotice> compactions_;
};

}  // namespace vantorel::daemon
