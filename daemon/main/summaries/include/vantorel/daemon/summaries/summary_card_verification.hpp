// Checking a model-written slot card against the evidence the model was shown: entities whose
// text occurs in none of the evidence texts are dropped (each one lowers the card's
// confidence), and moment ids that are not moments of the slot are removed.
// Threading: pure functions; safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vantorel/store/summaries/summary_records.hpp"

namespace vantorel::daemon {

// The texts of a rendered prompt document as the model read them: every string of the JSON,
// unescaped, one text each (the document whole when it is not JSON). Matching an entity within
// one text at a time keeps two neighbouring strings from making up an entity together.
[[nodiscard]] std::vector<std::string> prompt_evidence_texts(std::string_view prompt_document);

// Changes the card in place: an entity stays when its trimmed text is not empty and its
// folded form is empty or occurs in the folded form of one of the evidence texts.
[[nodiscard]] store::T2VerifyReport verify_t2_card(store::T2CardV2& card, std::span<const std::string> evidence,
                                                   const std::unordered_set<std::string>& known_moment_ids);

}  // namespace vantorel::daemon
