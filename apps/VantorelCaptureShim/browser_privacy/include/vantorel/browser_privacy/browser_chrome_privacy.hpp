// Looks for private-mode evidence in the chrome of a browser window (toolbars, tab strip,
// window controls): every element outside the page content is shown to a detector, and the
// detector's decision is combined with the browser's scripted answer and the window title.
// The walk visits at most 20000 elements, each element hash once, and never enters a
// document-like element (the page). It is iterative, so deep trees cannot exhaust the stack.
// Threading: runs on the caller's thread, with the element's provider used by that thread only.
#pragma once

#include <optional>
#include <string_view>

#include "vantorel/accessibility/element.hpp"
#include "vantorel/browser_privacy/browser_privacy_state.hpp"

namespace vantorel::browser_privacy {

// Only walks the window when the identifier is a known browser; otherwise just resolves.
[[nodiscard]] BrowserPrivacyState browser_chrome_privacy_state(const accessibility::Element& browser_window,
                                                               std::optional<std::string_view> bundle_identifier,
                                                               BrowserPrivacyState automation_state,
                                                               std::optional<std::string_view> window_title);

}  // namespace vantorel::browser_privacy
