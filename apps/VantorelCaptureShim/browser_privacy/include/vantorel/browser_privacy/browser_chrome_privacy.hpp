// Looks for private-mode evidence in the chrome of a browser window (toolbars, tab strip,
// window controls): every element outside the page content is shown to a detector, and the
// detector's decision is combined with the browser's scripted answer and the window title.
// The walk visits each element hash once, never enters a document-like element (the page) and
// stops at the first evidence. It is iterative, so deep trees cannot exhaust the stack.
// Threading: runs on the caller's thread, with the element's provider used by that thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "vantorel/accessibility/element.hpp"
#include "vantorel/browser_privacy/browser_privacy_state.hpp"

namespace vantorel::browser_privacy {

// How far one walk may go. The element and depth bounds end a walk as if the chrome held no
// more; a walk the deadline ends has not seen the chrome and so decides nothing.
struct ChromeWalkBounds {
    std::int64_t maximum_elements = 20000;
    std::int32_t maximum_depth = std::numeric_limits<std::int32_t>::max();
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

struct ChromeWalkOutcome {
    BrowserPrivacyState state;
    // The deadline passed before the walk ended without evidence; `state` is then unknown.
    bool timed_out = false;
};

// Only walks the window when the identifier is a known browser; otherwise just resolves.
[[nodiscard]] ChromeWalkOutcome browser_chrome_privacy(const accessibility::Element& browser_window,
                                                       std::optional<std::string_view> bundle_identifier,
                                                       BrowserPrivacyState automation_state,
                                                       std::optional<std::string_view> window_title,
                                                       const ChromeWalkBounds& bounds);

// The walk within the default bounds and without a deadline.
[[nodiscard]] BrowserPrivacyState browser_chrome_privacy_state(const accessibility::Element& browser_window,
                                                               std::optional<std::string_view> bundle_identifier,
                                                               BrowserPrivacyState automation_state,
                                                               std::optional<std::string_view> window_title);

}  // namespace vantorel::browser_privacy
