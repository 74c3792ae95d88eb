#include "vantorel/recall/recall_details_text.hpp"

#include <nlohmann/json.hpp>

#include "vantorel/common/json_writer.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::recall::RecallDetailsText {
namespace {

constexpr common::JsonStyle kSnapshotStyle{.solidus = common::Solidus::escaped};

void appendScalar(std::string& out, const nlohmann::json& value) {
    common::JsonWriter writer(out, kSnapshotStyle);
    writer.value(value);
}

void appendPretty(std::string& out, const nlohmann::json& value, std::size_t depth) {
    const std::string indent((depth + 1) * 2, ' ');
    const std::string closing(depth * 2, ' ');
    if (value.is_object() && !value.empty()) {
        out += "{\n";
        bool first = true;
        for (const auto& [key, member] : value.items()) {  // nlohmann::json keeps its keys sorted
            out += first ? "" : ",\n";
            first = false;
            out += indent;
            appendScalar(out, nlohmann::json(key));
            out += " : ";
            appendPretty(out, member, depth + 1);
        }
        out += "\n" + closing + "}";
    } else if (value.is_array() && !value.empty()) {
        out += "[\n";
        for (std::size_t i = 0; i < value.size(); ++i) {
            out += (i == 0 ? "" : ",\n") + indent;
            appendPretty(out, value[i], depth + 1);
        }
        out += "\n" + closing + "]";
    } else {
        appendScalar(out, value);
    }
}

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
    std::string out;
    appendPretty(out, parsed, 0);
    if (!common::is_valid_utf8(out)) return common::decode_utf8_lossy(bytes);
    return out;
}

}  // namespace vantorel::recall::RecallDetailsText
