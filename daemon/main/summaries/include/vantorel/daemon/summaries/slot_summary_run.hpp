// One slot summarisation run: the slot's fact card, the rendered prompt, one
// agent turn with the four slot tools under the model queue's language-model
// lease, the check of the card the model wrote against what it was shown, and
// the stored card. The `slot_summarize` and `slot_backfill` requests and the
// slot summariser start runs. Threading: slot_card_for and slot_t2_inputs block
// (vault reads) and run on the blocking pool; run_slot_t2 is a task on the
// runtime that may be abandoned at any await point, which drops the lease and
// stores nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vantorel/daemon/summaries/summaries_state.hpp"
#include "vantorel/daemon/summaries/summary_error.hpp"
#include "vantorel/store/summaries/slot_card_records.hpp"

namespace vantorel::daemon {

inline constexpr std::string_view kSlotSummaryProducer = "t2-agent";
inline constexpr std::uint64_t kSlotSummaryWindowTokens = 16'384;
inline constexpr std::uint64_t kSlotSummaryReplyReserveTokens = 2'048;
inline constexpr std::uint64_t kSlotSummaryMarginTokens = 1'024;
inline constexpr std::uint64_t kSlotSummaryRounds = 8;

struct SlotT2Inputs {
    // With its entity candidates attached.
    store::SlotCard card;
    // The input document of the slot.
    std::string prompt;
    std::string_view system;
};

// The fact card of the slot that holds `at_ms`, with its "slot.t1" line.
[[nodiscard]] store::StoreResult<store::SlotCard> slot_card_for(std::int64_t capture_interval_ms, store::Vault& vault,
                                                                std::int64_t at_ms);
// Everything a run needs, with its "slot.prompt" line.
[[nodiscard]] store::StoreResult<SlotT2Inputs> slot_t2_inputs(const SummariesState& state, store::Vault& vault,
                                                              std::int64_t at_ms);

// The run report, or the run's error text.
[[nodiscard]] asio::awaitable<SummaryResult<nlohmann::json>> run_slot_t2(SharedSummariesState state,
                                                                         std::int64_t at_ms);

}  // namespace vantorel::daemon
