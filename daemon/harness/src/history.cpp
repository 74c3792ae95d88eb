#include "vantorel/harness/history.hpp"

#include "vantorel/harness/tokens.hpp"
#include "vantorel/harness/transcript.hpp"

namespace vantorel::harness {

std::optional<std::size_t> History::fold_result(std::size_t index) {
    if (index >= messages_.size()) return std::nullopt;
    Message& message = messages_[index];
    if (message.kind != MessageKind::ToolResult || message.content == kDroppedToolResult) return std::nullopt;
    const std::size_t before = estimate_tokens(message.content);
    const std::size_t after = estimate_tokens(kDroppedToolResult);
    message = {std::string(kDroppedToolResult), Role::User, MessageKind::ToolResult};
    return before > after ? before - after : 0;
}

}  // namespace vantorel::harness
