// The `ask` request: a question over a time range (today by default), answered by the read-only
// agent from a context of the range's memories, activity and search hits, with up to three
// cited moments. Without a usable language model it answers from what it collected.
// Threading: a coroutine on the request's connection task; vault reads run on the blocking pool.
#pragma once

#include <cstdint>
#include <string_view>

#include <asio/awaitable.hpp>

#include "vantorel/daemon/assistant/assistant_state.hpp"
#include "vantorel/daemon/models/ready_model.hpp"
#include "vantorel/harness/run.hpp"
#include "vantorel/protocol/request.hpp"
#include "vantorel/protocol/response.hpp"

namespace vantorel::daemon::ask {

// The prompt, a blank line and the reply-format rule; the agent appends the tool guide.
extern const std::string_view kAskSystemPrompt;
inline constexpr std::string_view kEmptyRangeAnswer = "I don't have any recorded moments for this time range yet.";

// The request with the ready model, the clock and a tool host for the turn. `client_gone` ends
// the turn early and frees the language model: an Ask stores nothing, so an answer nobody will
// read is not worth finishing.
[[nodiscard]] asio::awaitable<protocol::Response> ask(SharedAssistantState state, protocol::Request::Ask request,
                                                      harness::CancelToken client_gone = harness::CancelToken());

// `now_ms` is the request's clock reading, the one `tools` was made with.
[[nodiscard]] asio::awaitable<protocol::Response> handle_ask(AssistantState& state, const ModelBudget& model,
                                                             protocol::Request::Ask request, std::int64_t now_ms,
                                                             harness::ToolSurface& tools,
                                                             harness::CancelToken client_gone = harness::CancelToken());

}  // namespace vantorel::daemon::ask
