// Keeping a turn inside the model's context window: `compact` prunes the turn's own tool
// results oldest first, `compact_history` folds tool results of the earlier conversation and
// then drops its oldest messages. Each call reports what it did as at most one notice.
// Threading: strategies are stateless; each call works on the caller's own transcript or history.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "vantorel/harness/budget.hpp"
#include "vantorel/harness/history.hpp"
#include "vantorel/harness/transcript.hpp"

namespace vantorel::harness {

inline constexpr std::string_view kStrategyPruneToolResults = "prune_tool_results";
inline constexpr std::string_view kStrategyDropEarlierTurns = "drop_earlier_turns";
inline constexpr std::string_view kStrategyTrimOpening = "trim_opening";

struct CompactionNotice {
    // One of the static strategy names above.
    std::string_view strategy;
    std::uint64_t from_round = 0;
    std::uint64_t to_round = 0;
    std::uint64_t tokens_before = 0;
    std::uint64_t tokens_after = 0;
    bool operator==(const CompactionNotice&) const = default;
};

class CompactionStrategy {
public:
    virtual ~CompactionStrategy() = default;
    // Uses the budget's window, reply reserve and margin.
    [[nodiscard]] virtual std::vector<CompactionNotice> compact(Transcript& transcript, const Budget& budget) const = 0;
    [[nodiscard]] virtual std::vector<CompactionNotice> compact_history(History& history,
                                                                        std::uint64_t budget) const = 0;
};

class PruneToolResults final : public CompactionStrategy {
public:
    [[nodiscard]] std::vector<CompactionNotice> compact(Transcript& transcript, const Budget& budget) const override;
    [[nodiscard]] std::vector<CompactionNotice> compact_history(History& history, std::uint64_t budget) const override;
};

}  // namespace vantorel::harness
