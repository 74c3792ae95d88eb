// The scripted question a Chromium-family browser or Arc answers with the private state of its
// front window, and the reading of that answer. The script is AppleScript for the platform's
// scripting runner; the browser's identifier is placed in it unchanged, which is safe because
// only identifiers of ASCII letters, digits, hyphens and full stops are browsers (browser_kind.hpp).
// Threading: plain values and pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vantorel/browser_privacy/browser_privacy_state.hpp"

namespace vantorel::browser_privacy {

struct BrowserPrivacyAutomationQuery {
    // The identifier exactly as the caller gave it, its case unchanged.
    std::string bundle_identifier;
    std::string script;

    // None unless the identifier is a chromium or arc browser.
    [[nodiscard]] static std::optional<BrowserPrivacyAutomationQuery> make(
        std::optional<std::string_view> bundle_identifier);
    // "vantorel:private" and "vantorel:regular" (blanks and line breaks around them allowed)
    // decide with browser_automation evidence; any other output is unknown.
    [[nodiscard]] static BrowserPrivacyState parse(std::string_view output);

    friend bool operator==(const BrowserPrivacyAutomationQuery&, const BrowserPrivacyAutomationQuery&) = default;
};

}  // namespace vantorel::browser_privacy
