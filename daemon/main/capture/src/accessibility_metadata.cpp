#include "vantorel/daemon/capture/accessibility_metadata.hpp"

#include <fmt/format.h>

#include "vantorel/common/strict_json.hpp"

namespace vantorel::daemon {
namespace {

CaptureResult<std::optional<std::string>> optional_text(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) {
        return common::failure(CaptureErrorKind::MalformedSnapshot,
                               fmt::format("invalid type: {}, expected a string for `{}`", found->type_name(), key));
    }
    return found->get<std::string>();
}

}  // namespace

CaptureResult<AccessibilityMetadata> decode_accessibility_metadata(std::span<const std::uint8_t> snapshot) {
    const std::string_view text(reinterpret_cast<const char*>(snapshot.data()), snapshot.size());
    auto document = common::read_json_document(text);
    if (!document) return common::failure(CaptureErrorKind::MalformedSnapshot, document.error().text());
    if (!document->is_object()) {
        return common::failure(CaptureErrorKind::MalformedSnapshot,
                               fmt::format("invalid type: {}, expected an object", document->type_name()));
    }
    AccessibilityMetadata metadata;
    for (auto [field, key] :
         {std::pair{&metadata.application_name, "application_name"},
          std::pair{&metadata.bundle_identifier, "bundle_identifier"}, std::pair{&metadata.url, "url"}}) {
        auto value = optional_text(*document, key);
        if (!value) return std::unexpected(std::move(value.error()));
        *field = std::move(*value);
    }
    return metadata;
}

}  // namespace vantorel::daemon
