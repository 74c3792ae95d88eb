// One message of the agent's conversation with the model, and its flat text form (which also
// serves to count a prompt's tokens).
// Threading: plain values; safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vantorel::harness {

enum class Role : std::uint8_t { System = 0, User = 1, Assistant = 2 };

enum class MessageKind : std::uint8_t {
    Plain = 0,       // opening and earlier conversation
    ToolCall = 1,    // an assistant message restating a tool call
    ToolResult = 2,  // a user message carrying a tool result
    Notice = 3,      // a user message carrying a note from the runner or from compaction
};

struct Message {
    std::string content;
    Role role = Role::User;
    MessageKind kind = MessageKind::Plain;
    bool operator==(const Message&) const = default;
};

// Each message as its role label ("User:" LF ...) and content, two line feeds between them.
[[nodiscard]] std::string flatten(std::span<const Message> messages);

}  // namespace vantorel::harness
