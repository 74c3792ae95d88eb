// The card grammar of a slot summary: a card, its threads and its entities read strictly from a
// parsed value (field types checked; a thread or an entity may be an object or an array), and
// the lists of threads and entities stored with a summary read with the same readers.
// Threading: pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vantorel/store/summaries/summary_records.hpp"

namespace vantorel::store {

// Deeper nesting than this makes a card or a stored list unreadable.
inline constexpr std::size_t kMaxCardNesting = 128;

// The card grammar over a parsed value, before any text is normalised.
[[nodiscard]] std::expected<T2CardV2, std::string> read_summary_card(const nlohmann::json& value);
[[nodiscard]] std::expected<T2Thread, std::string> read_summary_thread(const nlohmann::json& value);
[[nodiscard]] std::expected<T2Entity, std::string> read_summary_entity(const nlohmann::json& value);

// A stored JSON array of threads or entities, nothing but whitespace after it; a key given
// twice in one object makes the list unreadable.
[[nodiscard]] std::expected<std::vector<T2Thread>, std::string> read_summary_threads(std::string_view json_text);
[[nodiscard]] std::expected<std::vector<T2Entity>, std::string> read_summary_entities(std::string_view json_text);

}  // namespace vantorel::store
