// The material fixed at the start of a turn: the earlier conversation, the seed of vault facts
// and the user's task, rendered as the turn's opening messages within the opening's share of
// the budget. Seed and task are fenced as untrusted data.
// Threading: plain values; an opening is owned by the turn that renders it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "vantorel/harness/budget.hpp"
#include "vantorel/harness/fence.hpp"
#include "vantorel/harness/message.hpp"

namespace vantorel::harness {

struct RenderedOpening {
    // The history followed by one user message with the seed and the task.
    std::vector<Message> messages;
    std::size_t seed_dropped_tokens = 0;
    std::size_t task_dropped_tokens = 0;
};

struct Opening {
    std::vector<Message> history;
    std::string seed;
    std::string task;

    [[nodiscard]] RenderedOpening render_messages(const Budget& budget, FenceFn fence) const;
};

}  // namespace vantorel::harness
