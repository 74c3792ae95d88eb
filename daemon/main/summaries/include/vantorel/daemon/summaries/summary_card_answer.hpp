// Reading the card a language model wrote for a slot: the first balanced JSON object of its
// answer, read strictly with the card grammar (a blank title refused, old-style "bullets"
// turned into threads), its texts normalised and the description clipped.
// Threading: pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "vantorel/store/summaries/summary_records.hpp"

namespace vantorel::daemon {

inline constexpr std::size_t kCardDescriptionCharacters = 400;

// Nothing when the answer holds no readable card; the reason is never needed.
[[nodiscard]] std::optional<store::T2CardV2> parse_t2_card_v2(std::string_view answer);

}  // namespace vantorel::daemon
