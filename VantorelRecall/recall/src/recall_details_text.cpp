#include "vantorel/recall/recall_details_text.hpp"

#include <nlohmann/json.hpp>

#include "vantorel/common/json_writer.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::recall::RecallDetailsText {
namespace {

constexpr common::JsonStyle kSnapshotStyle{.solidus = common::Solidus::Escaped};

}  // namespace

std::string preview(const std::optional<std::string>& text, std::string_view emptyText) {
    const std::string_view trimmed = text ? common::trim_white_space(*text) : std::string_view();
    if (trimmed.empty()) return std::string(emptyText);
    const std::string_view head = common::truncate_graphemes(trimmed, previewGraphemes);
    if (head.size() == trimmed.size()) return std::string(trimmed);
    return std::string(head) + "\u2026";
}

std::optional<std::string> content(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string_view trimmed = common::trim_white_space(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::string accessibilitySnapshot(std::span<const std::uint8_t> bytes) {
    const auto parsed = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_array())) return common::decode_utf8_lossy(bytes);
    std::string out = common::to_pretty_json(parsed, kSnapshotStyle);
    if (!common::is_valid_utf8(out)) return common::decode_utf8_lossy(bytes);
    return out;
}

}  // namespace vantorel::recall::RecallDetailsText
