#include "vantorel/harness/compaction_rows.hpp"

#include <fmt/format.h>

namespace vantorel::harness {

std::string compaction_line(const CompactionNotice& notice) {
    if (notice.strategy == kStrategyTrimOpening) {
        return fmt::format(
            "Trimmed the earlier conversation to stay inside the context window (~{} \u2192 ~{} tokens). Your "
            "question was kept whole; the oldest turns went first.",
            notice.tokens_before, notice.tokens_after);
    }
    if (notice.strategy == kStrategyDropEarlierTurns) {
        return fmt::format(
            "Dropped the oldest messages in this conversation to stay inside the context window (~{} \u2192 ~{} "
            "tokens). They are still in the thread above; ask about them again and it will read them back.",
            notice.tokens_before, notice.tokens_after);
    }
    return fmt::format(
        "Dropped {} earlier tool {} to stay inside the context window (~{} \u2192 ~{} tokens). The calls are still "
        "on record; ask again and it will look them up.",
        notice.to_round - notice.from_round + 1, notice.from_round == notice.to_round ? "result" : "results",
        notice.tokens_before, notice.tokens_after);
}

nlohmann::json compaction_detail(const CompactionNotice& notice) {
    return {{"strategy", notice.strategy},
            {"from_round", notice.from_round},
            {"to_round", notice.to_round},
            {"tokens_before", notice.tokens_before},
            {"tokens_after", notice.tokens_after}};
}

std::string compaction_notice_id(const CompactionNotice& notice, std::uint64_t sequence) {
    return fmt::format("compaction-{}-{}-{}-{}", notice.strategy, sequence, notice.from_round, notice.to_round);
}

}  // namespace vantorel::harness
