// Decides whether the front browser window is a private (incognito) one, so that the capture
// helper never records it. A detector is made for the front application's identifier, fed the
// elements of the browser window's chrome with observe(), and asked with resolve(), which combines
// that evidence with the browser's scripted answer and the window title. The static rules redact
// web addresses of private windows. Pure logic over texts: no capture or accessibility call.
// Browsers are recognised by their macOS bundle identifiers and by the Linux desktop ids and
// window classes of the same programs.
// Threading: a detector is a plain value owned by its caller; the static functions are safe to
// call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vantorel/browser_privacy/browser_kind.hpp"
#include "vantorel/browser_privacy/browser_privacy_state.hpp"

namespace vantorel::browser_privacy {

// Where an accessibility element sits relative to the front browser window. Only the window's
// own chrome (toolbars, tab strip, window controls) is evidence; page content never is.
enum class ElementPlace { OutsideBrowserWindow, BrowserChrome, WebContent };

enum class PrivateBrowsing { Off, On };

class BrowserPrivacyDetector {
public:
    explicit BrowserPrivacyDetector(std::optional<std::string_view> bundle_identifier);

    [[nodiscard]] bool is_known_browser() const noexcept { return browser_.has_value(); }
    // An observed chrome element told private browsing; later ones cannot change the answer.
    [[nodiscard]] bool has_chrome_evidence() const noexcept { return accessibility_evidence_.has_value(); }

    // Texts are the element's accessibility role, title, description and identifier.
    void observe(std::optional<std::string_view> role, std::optional<std::string_view> title,
                 std::optional<std::string_view> node_description, std::optional<std::string_view> identifier,
                 ElementPlace place);

    [[nodiscard]] BrowserPrivacyState resolve(BrowserPrivacyState automation_state,
                                              std::optional<std::string_view> window_title) const;
    [[nodiscard]] BrowserPrivacyState resolve(std::optional<std::string_view> window_title) const {
        return resolve(BrowserPrivacyState::unknown(), window_title);
    }

    // With private browsing on, only local locations (file URLs, absolute paths) survive.
    [[nodiscard]] static std::optional<std::string> redacted_url(std::optional<std::string_view> value,
                                                                 PrivateBrowsing private_browsing);
    // With private browsing on, a web location typed into the chrome's address field is dropped.
    [[nodiscard]] static std::optional<std::string> redacted_browser_chrome_value(std::optional<std::string_view> value,
                                                                                  std::optional<std::string_view> role,
                                                                                  ElementPlace place,
                                                                                  PrivateBrowsing private_browsing);
    [[nodiscard]] static bool looks_like_web_location(std::string_view text);

private:
    std::optional<BrowserKind> browser_;
    // Set at most once: the first piece of chrome evidence stays.
    std::optional<BrowserPrivacyEvidence> accessibility_evidence_;
};

}  // namespace vantorel::browser_privacy
