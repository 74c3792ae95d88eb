// Reading the card a language model wrote for a slot: the first balanced JSON object of its
// answer, read strictly with the card grammar (field types checked, a blank title refused,
// old-style "bullets" turned into threads), its texts normalised and the description clipped.
// The same thread and entity readers read the lists stored with a summary.
// Threading: pure functions; safe from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vantorel/store/summaries/summary_records.hpp"

namespace vantorel::store {

inline constexpr std::size_t kT2DescriptionCharacters = 400;

// The text from the first "{" to the brace that closes it (braces inside double-quoted
// strings do not count); nothing when there is no "{" or it never closes. Only the first
// "{" is ever tried.
[[nodiscard]] std::optional<std::string_view> extract_json_object(std::string_view text);

// Nothing when the answer holds no readable card; the reason is never needed.
[[nodiscard]] std::optional<T2CardV2> parse_t2_card_v2(std::string_view answer);

// The card grammar over a parsed value, before any text is normalised.
[[nodiscard]] std::expected<T2CardV2, std::string> read_t2_card(const nlohmann::json& value);
[[nodiscard]] std::expected<T2Thread, std::string> read_t2_thread(const nlohmann::json& value);
[[nodiscard]] std::expected<T2Entity, std::string> read_t2_entity(const nlohmann::json& value);

// A stored JSON array of threads or entities, nothing but whitespace after it; a key given
// twice in one object makes the list unreadable.
[[nodiscard]] std::expected<std::vector<T2Thread>, std::string> read_t2_threads(std::string_view json_text);
[[nodiscard]] std::expected<std::vector<T2Entity>, std::string> read_t2_entities(std::string_view json_text);

}  // namespace vantorel::store
