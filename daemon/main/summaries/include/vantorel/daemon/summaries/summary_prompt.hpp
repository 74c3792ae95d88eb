// The input document the slot summariser gives the language model (one compact JSON object
// with sorted keys, rendered from a slot's fact card, the titles of earlier cards and the
// output language), the entity candidates added to a card before it is rendered, and the
// document-frequency keys of a card, by which its statistics are looked up.
// Threading: pure functions over caller-owned values; safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "vantorel/store/search/background_stats.hpp"
#include "vantorel/store/search/text_df.hpp"
#include "vantorel/store/summaries/slot_card_records.hpp"
#include "vantorel/store/summaries/summaries.hpp"

namespace vantorel::daemon {

// Screen text of the whole document and of one run, in characters.
inline constexpr std::size_t kPromptTextBudget = 12'000;
inline constexpr std::size_t kPromptRunTextBudget = 2'000;
inline constexpr std::size_t kPromptEntityCandidates = 16;

// "{}" should the document fail to serialise.
[[nodiscard]] std::string render_t2_prompt(const store::SlotCard& card, std::span<const store::PrevCard> previous_cards,
                                           std::string_view output_language, const store::BackgroundStats& stats);

// Replaces the card's entity candidates by the tokens that stand out in its runs.
void attach_entity_candidates(store::SlotCard& card, const store::BackgroundStats& stats);

// The line keys and tokens of the card's run lines, each once, in no particular order.
[[nodiscard]] store::DfContribution card_df_queries(const store::SlotCard& card);

}  // namespace vantorel::daemon
