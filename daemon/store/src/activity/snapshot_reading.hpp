// What the two readers of accessibility snapshot files share: the strict document read, typed
// access to the keys they take (missing keys take defaults, a value of the wrong type makes the
// whole snapshot unreadable) and the trimming and cutting of the texts they keep.
// Pure; safe from any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/common/strict_json.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::store::detail {

// Thrown by the field readers; each reader catches it at its top and gives its empty result.
struct UnreadableSnapshot {};

// The top-level object, or nothing when the bytes are not one strict JSON object nested less
// than 128 levels deep.
inline std::optional<nlohmann::json> read_snapshot_object(std::string_view bytes) {
    auto document = common::read_json_document(bytes, 127);
    if (!document || !document->is_object()) return std::nullopt;
    return std::move(*document);
}

// A member whose default is absent: missing and null give nothing.
inline const nlohmann::json* optional_member(const nlohmann::json& object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

inline std::optional<std::string> text_member(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = optional_member(object, key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) throw UnreadableSnapshot{};
    return value->get<std::string>();
}

inline std::optional<bool> flag_member(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = optional_member(object, key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_boolean()) throw UnreadableSnapshot{};
    return value->get<bool>();
}

// A member with a default of its own: only a missing key takes it, null is the wrong type.
inline bool flag_member_or(const nlohmann::json& object, std::string_view key, bool fallback) {
    const auto found = object.find(key);
    if (found == object.end()) return fallback;
    if (!found->is_boolean()) throw UnreadableSnapshot{};
    return found->get<bool>();
}

inline const nlohmann::json* object_member(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = optional_member(object, key);
    if (value != nullptr && !value->is_object()) throw UnreadableSnapshot{};
    return value;
}

// An array member whose default is empty; every element must be an object.
inline std::vector<const nlohmann::json*> object_array_member(const nlohmann::json& object, std::string_view key) {
    std::vector<const nlohmann::json*> elements;
    const auto found = object.find(key);
    if (found == object.end()) return elements;
    if (!found->is_array()) throw UnreadableSnapshot{};
    for (const nlohmann::json& element : *found) {
        if (!element.is_object()) throw UnreadableSnapshot{};
        elements.push_back(&element);
    }
    return elements;
}

inline std::vector<std::string> text_array_member(const nlohmann::json& object, std::string_view key) {
    std::vector<std::string> texts;
    const auto found = object.find(key);
    if (found == object.end()) return texts;
    if (!found->is_array()) throw UnreadableSnapshot{};
    for (const nlohmann::json& element : *found) {
        if (!element.is_string()) throw UnreadableSnapshot{};
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

inline std::string trimmed(std::string_view text) {
    return std::string(common::trim_white_space(text));
}

// Trimmed, and absent when blank.
inline std::optional<std::string> nonempty(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string kept = trimmed(*text);
    if (kept.empty()) return std::nullopt;
    return kept;
}

// Trimmed and cut to `max_characters` scalar values, a cut text ending in "…".
inline std::string clip(std::string_view text, std::size_t max_characters) {
    const std::string_view kept = common::trim_white_space(text);
    if (common::count_scalars(kept) <= max_characters) return std::string(kept);
    return std::string(common::truncate_scalars(kept, max_characters - 1)) + "\u2026";
}

}  // namespace vantorel::store::detail
