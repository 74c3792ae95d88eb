// The earlier conversation carried into a turn, as model messages that compaction may shrink
// (tool results folded to a placeholder, oldest messages dropped). The stored conversation is
// never touched.
// Threading: owned by the turn that compacts it.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "vantorel/harness/message.hpp"

namespace vantorel::harness {

class History {
public:
    History() = default;
    explicit History(std::vector<Message> messages) : messages_(std::move(messages)) {}

    void push(Message message) { messages_.push_back(std::move(message)); }
    // Replaces the tool result at `index` with the dropped-result text; the tokens freed, or
    // nothing when there is no unfolded tool result there.
    std::optional<std::size_t> fold_result(std::size_t index);

    [[nodiscard]] std::vector<Message>& messages() noexcept { return messages_; }
    [[nodiscard]] const std::vector<Message>& messages() const noexcept { return messages_; }

private:
    std::vector<Message> messages_;
};

}  // namespace vantorel::harness
