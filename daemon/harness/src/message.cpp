#include "vantorel/harness/message.hpp"

#include <string_view>

namespace vantorel::harness {

namespace {
std::string_view label_of(Role role) noexcept {
    switch (role) {
        case Role::System:
            return "System:\n";
        case Role::User:
            return "User:\n";
        case Role::Assistant:
            return "Assistant:\n";
    }
    return "User:\n";
}
}  // namespace

std::string flatten(std::span<const Message> messages) {
    std::string text;
    for (const Message& message : messages) {
        if (&message != messages.data()) text.append("\n\n");
        text.append(label_of(message.role)).append(message.content);
    }
    return text;
}

}  // namespace vantorel::harness
