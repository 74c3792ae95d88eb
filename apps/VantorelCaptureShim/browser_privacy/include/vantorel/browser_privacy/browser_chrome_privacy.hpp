// Looks for private-mode evidence in the chrome of a browser window (toolbars, tab strip,
// window controls): every element outside the page content is shown to a detector, and the
// detector's decision is combined with the browser's scripted answer and the window title.
// The walk visits each element hash once, never enters a document-like element (the page) and
// stops at the first evidence. It is iterative, so deep trees cannot exhaust the stack, and one
// a deadline cut short can be taken up again where it stopped (ChromeWalk).
// Threading: runs on the caller's thread, with the element's provider used by that thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vantorel/accessibility/element.hpp"
#include "vantorel/browser_privacy/browser_privacy_detector.hpp"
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

// One window's walk over as many calls as its deadlines need: each call goes on from where the
// last one stopped, with what the walk saw before kept, so a tree that answers slowly is still
// read to its end, each element once. Every call reads at least one more element. The element
// and depth bounds hold for the whole walk. Only walks the window when the identifier is a known
// browser; otherwise just resolves.
class ChromeWalk {
public:
    ChromeWalk(accessibility::ElementRef browser_window, std::optional<std::string_view> bundle_identifier);

    [[nodiscard]] ChromeWalkOutcome resume(BrowserPrivacyState automation_state,
                                           std::optional<std::string_view> window_title,
                                           const ChromeWalkBounds& bounds);

private:
    // Walks on, depth first, an element before its children; true when the walk has ended.
    bool walk(const ChromeWalkBounds& bounds);

    BrowserPrivacyDetector detector_;
    bool finished_ = false;
    std::int64_t node_count_ = 0;
    std::unordered_set<std::uint64_t> visited_;
    // Children are pushed in reverse so that the first child is taken next.
    std::vector<std::pair<accessibility::ElementRef, std::int32_t>> pending_;
};

// The whole walk in one call.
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
