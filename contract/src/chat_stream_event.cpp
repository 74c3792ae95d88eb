#include "vantorel/contract/chat_stream_event.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace vantorel::contract {
namespace {

template <class Value>
using Names = std::array<std::pair<Value, std::string_view>, 3>;

constexpr Names<ProgressPhase> kPhases = {{
    {ProgressPhase::Thinking, "thinking"},
    {ProgressPhase::Generating, "generating"},
    {ProgressPhase::Waiting, "waiting"},
}};

constexpr Names<CompactionStrategy> kStrategies = {{
    {CompactionStrategy::PruneToolResults, "prune_tool_results"},
    {CompactionStrategy::DropEarlierTurns, "drop_earlier_turns"},
    {CompactionStrategy::TrimOpening, "trim_opening"},
}};

template <class Value>
std::string_view name_in(const Names<Value>& names, Value value) noexcept {
    const auto* found = std::ranges::find(names, value, &std::pair<Value, std::string_view>::first);
    return found == names.end() ? names.front().second : found->second;
}

template <class Value>
std::optional<Value> value_in(const Names<Value>& names, std::string_view name) noexcept {
    const auto* found = std::ranges::find(names, name, &std::pair<Value, std::string_view>::second);
    if (found == names.end()) return std::nullopt;
    return found->first;
}

// In the order of ChatStreamEvent::Kind's alternatives.
constexpr std::array<std::string_view, 12> kKindNames = {"tool_call", "tool_result", "token",      "reasoning",
                                                         "usage",     "progress",    "compaction", "started",
                                                         "done",      "error",       "aborted",    "answer"};
static_assert(kKindNames.size() == std::variant_size_v<ChatStreamEvent::Kind>);

template <std::size_t... Index>
ChatStreamEvent empty_event(std::size_t index, std::index_sequence<Index...>) {
    ChatStreamEvent::Kind kind;
    ((Index == index ? (void)kind.emplace<Index>() : (void)0), ...);
    return ChatStreamEvent{std::move(kind)};
}

}  // namespace

std::string_view wire_name(ProgressPhase phase) noexcept {
    return name_in(kPhases, phase);
}

std::string_view wire_name(CompactionStrategy strategy) noexcept {
    return name_in(kStrategies, strategy);
}

std::optional<ProgressPhase> progress_phase_named(std::string_view name) noexcept {
    return value_in(kPhases, name);
}

std::optional<CompactionStrategy> compaction_strategy_named(std::string_view name) noexcept {
    return value_in(kStrategies, name);
}

std::string_view kind_name(const ChatStreamEvent& event) noexcept {
    return kKindNames[event.event.index()];
}

std::optional<ChatStreamEvent> event_of_kind(std::string_view kind) {
    const auto* found = std::ranges::find(kKindNames, kind);
    if (found == kKindNames.end()) return std::nullopt;
    return empty_event(static_cast<std::size_t>(std::distance(kKindNames.begin(), found)),
                       std::make_index_sequence<kKindNames.size()>());
}

bool ends_stream(const ChatStreamEvent& event) noexcept {
    return std::holds_alternative<ChatStreamEvent::Done>(event.event) ||
           std::holds_alternative<ChatStreamEvent::Error>(event.event) ||
           std::holds_alternative<ChatStreamEvent::Aborted>(event.event);
}

}  // namespace vantorel::contract
