// One line of a chat_stream reply as the daemon writes it: the contract's event, its keys in the
// order the event's description lists them.
// Threading: pure functions.
#pragma once

#include <expected>
#include <string>

#include "vantorel/contract/chat_stream_event.hpp"
#include "vantorel/protocol/json_text.hpp"
#include "vantorel/protocol/protocol_error.hpp"

namespace vantorel::protocol {

using contract::ChatStreamEvent;
using contract::CompactionStrategy;
using contract::ProgressPhase;

// The event as one compact JSON line, line feed included.
[[nodiscard]] std::expected<std::string, ProtocolError> to_ndjson_line(const ChatStreamEvent& event);

}  // namespace vantorel::protocol
