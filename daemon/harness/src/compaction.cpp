#include "vantorel/harness/compaction.hpp"

#include <numeric>
#include <optional>

#include <fmt/format.h>

#include "vantorel/harness/tokens.hpp"

namespace vantorel::harness {

namespace {

std::uint64_t rendered_tokens(const Transcript& transcript) {
    return estimate_tokens(transcript.render());
}

std::uint64_t message_cost(const Message& message) {
    return estimate_tokens(message.content) + 4;
}

std::uint64_t history_cost(const History& history) {
    return std::accumulate(history.messages().begin(), history.messages().end(), std::uint64_t{0},
                           [](std::uint64_t sum, const Message& m) { return sum + message_cost(m); });
}

// The first unpruned tool entry and its position among the tool entries.
std::optional<std::pair<entry::Tool*, std::uint64_t>> oldest_kept_result(Transcript& transcript) {
    std::uint64_t position = 0;
    for (Entry& item : transcript.entries()) {
        auto* tool = std::get_if<entry::Tool>(&item);
        if (tool == nullptr) continue;
        if (!tool->pruned) return std::pair{tool, position};
        ++position;
    }
    return std::nullopt;
}

std::optional<std::size_t> oldest_unfolded_result(const History& history) {
    const auto& messages = history.messages();
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].kind == MessageKind::ToolResult && messages[i].content != kDroppedToolResult) return i;
    }
    return std::nullopt;
}

}  // namespace

std::vector<CompactionNotice> PruneToolResults::compact(Transcript& transcript, const Budget& budget) const {
    const std::uint64_t target = usable_tokens(budget);
    const std::uint64_t before = rendered_tokens(transcript);
    if (before <= target) return {};
    std::optional<std::uint64_t> first;
    std::uint64_t last = 0;
    while (rendered_tokens(transcript) > target) {
        const auto oldest = oldest_kept_result(transcript);
        if (!oldest) break;
        oldest->first->pruned = true;
        if (!first) first = oldest->second;
        last = oldest->second;
    }
    if (!first) return {};
    return {{kStrategyPruneToolResults, *first, last, before, rendered_tokens(transcript)}};
}

std::vector<CompactionNotice> PruneToolResults::compact_history(History& history, std::uint64_t budget) const {
    const std::uint64_t before = history_cost(history);
    if (history.messages().empty() || before <= budget) return {};
    std::uint64_t running = before;
    std::uint64_t folded = 0;
    while (running > budget) {
        const auto index = oldest_unfolded_result(history);
        if (!index) break;
        const auto saved = history.fold_result(*index);
        if (!saved) break;
        running = running > *saved ? running - *saved : 0;
        ++folded;
    }
    std::uint64_t dropped = 0;
    auto& messages = history.messages();
    for (std::uint64_t cost = history_cost(history); !messages.empty() && cost > budget;) {
        cost -= message_cost(messages.front());
        messages.erase(messages.begin());
        ++dropped;
    }
    if (dropped > 0) {
        messages.insert(messages.begin(),
                        {fmt::format("{}{} earlier message(s) in this conversation were dropped to fit the context "
                                     "window. They are still in the thread; ask about them again if needed.",
                                     kNotePrefix, dropped),
                         Role::User, MessageKind::Notice});
    }
    if (folded + dropped == 0) return {};
    return {{kStrategyDropEarlierTurns, 0, 0, before, history_cost(history)}};
}

}  // namespace vantorel::harness
