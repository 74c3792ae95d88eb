#include "vantorel/browser_privacy/browser_privacy_automation_query.hpp"

#include "vantorel/browser_privacy/browser_kind.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::browser_privacy {
namespace {

// The script is head + identifier + middle + identifier + the family's tail.
constexpr std::string_view kScriptHead = "if application id \"";
constexpr std::string_view kScriptMiddle = "\" is running then\n    tell application id \"";

// Chromium-family browsers report the window's "mode".
constexpr std::string_view kChromiumTail =
    "\"\n"
    "        if (count of windows) is 0 then return \"vantorel:unknown\"\n"
    "        try\n"
    "            set window_mode to mode of front window as text\n"
    "            if window_mode is \"incognito\" then return \"vantorel:private\"\n"
    "            if window_mode is \"normal\" then return \"vantorel:regular\"\n"
    "        end try\n"
    "    end tell\n"
    "end if\n"
    "return \"vantorel:unknown\"";

// Arc reports a boolean "incognito" property instead.
constexpr std::string_view kArcTail =
    "\"\n"
    "        if (count of windows) is 0 then return \"vantorel:unknown\"\n"
    "        try\n"
    "            if incognito of front window then\n"
    "                return \"vantorel:private\"\n"
    "            else\n"
    "                return \"vantorel:regular\"\n"
    "            end if\n"
    "        end try\n"
    "    end tell\n"
    "end if\n"
    "return \"vantorel:unknown\"";

std::string script_for(std::string_view bundle_identifier, std::string_view tail) {
    std::string script;
    script.reserve(kScriptHead.size() + kScriptMiddle.size() + tail.size() + 2 * bundle_identifier.size());
    script.append(kScriptHead).append(bundle_identifier).append(kScriptMiddle).append(bundle_identifier).append(tail);
    return script;
}

}  // namespace

std::optional<BrowserPrivacyAutomationQuery> BrowserPrivacyAutomationQuery::make(
    std::optional<std::string_view> bundle_identifier) {
    const auto kind = BrowserKind::for_bundle_identifier(bundle_identifier);
    if (!kind) return std::nullopt;
    switch (kind->family()) {
        case BrowserKind::Family::Chromium:
            return BrowserPrivacyAutomationQuery{std::string(*bundle_identifier),
                                                 script_for(*bundle_identifier, kChromiumTail)};
        case BrowserKind::Family::Arc:
            return BrowserPrivacyAutomationQuery{std::string(*bundle_identifier),
                                                 script_for(*bundle_identifier, kArcTail)};
        case BrowserKind::Family::Firefox:
        case BrowserKind::Family::Safari:
        case BrowserKind::Family::Other:
            break;
    }
    return std::nullopt;
}

BrowserPrivacyState BrowserPrivacyAutomationQuery::parse(std::string_view output) {
    const std::string_view answer = common::trim_white_space(output);
    if (answer == "vantorel:private")
        return BrowserPrivacyState::private_browsing(BrowserPrivacyEvidence::BrowserAutomation);
    if (answer == "vantorel:regular") return BrowserPrivacyState::regular(BrowserPrivacyEvidence::BrowserAutomation);
    return BrowserPrivacyState::unknown();
}

}  // namespace vantorel::browser_privacy
