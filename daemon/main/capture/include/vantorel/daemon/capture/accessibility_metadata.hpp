// What capture ingestion reads of an accessibility snapshot before it decides whether the
// still it describes may be kept: the application's name and id, and the web address shown.
// Threading: a plain value and a pure function.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "vantorel/daemon/capture/capture_error.hpp"

namespace vantorel::daemon {

struct AccessibilityMetadata {
    std::optional<std::string> application_name;
    std::optional<std::string> bundle_identifier;
    std::optional<std::string> url;

    bool operator==(const AccessibilityMetadata&) const = default;
};

// The document must be one JSON object; each of the three keys may be missing, null or a
// string, anything else fails the whole snapshot. Other keys are ignored, whatever they hold;
// a key written twice fails. The error's text is the reader's message.
[[nodiscard]] CaptureResult<AccessibilityMetadata> decode_accessibility_metadata(
    std::span<const std::uint8_t> snapshot);

}  // namespace vantorel::daemon
