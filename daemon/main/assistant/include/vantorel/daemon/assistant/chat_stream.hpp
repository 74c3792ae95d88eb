// The chat_stream request: one agent turn on a conversation, every step streamed to the client
// as chat stream event lines and kept in the stored conversation. At most one turn runs per
// conversation (the live-turn registry); `chat_abort` stops one from another connection, and
// its connection raises the token when the client hangs up.
// Threading: the turn runs in its connection's task; vault work goes through the vault façade.
#pragma once

#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "vantorel/daemon/assistant/assistant_state.hpp"
#include "vantorel/daemon/wire/reply_writing.hpp"
#include "vantorel/harness/cancel.hpp"

namespace vantorel::daemon {

inline constexpr std::string_view kTurnAlreadyRunning = "a turn is already running on this conversation";

// Writes the turn's lines to `socket`, ending with `done`, `aborted` (stopped by chat_abort or a hang-up) or
// `error`; an error only when the last line could not be written.
[[nodiscard]] asio::awaitable<Written> handle_chat_stream(SharedAssistantState state,
                                                          std::optional<std::string> conversation_id,
                                                          std::string message, ControlSocket& socket,
                                                          harness::CancelToken token);

}  // namespace vantorel::daemon
