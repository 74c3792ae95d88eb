// Whether a browser window that is not in front is a private one, told by its accessibility
// tree: the window list's window is matched to one of the browser's top-level accessibility
// windows, and the chrome of that window is walked (never its page) within tight bounds and a
// deadline; a walk the deadline cut short is taken up again at the next try where it stopped
// (BrowserWindowDecision). The browser's title rule (a Firefox private window's title) is the
// caller's; this only adds what the tree tells.
// Threading: blocks the caller on the accessibility bus; call it from the thread that owns the
// tree provider, never from one that must not block.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/accessibility/tree_provider.hpp"
#include "vantorel/browser_privacy/browser_chrome_privacy.hpp"
#include "vantorel/screen/display.hpp"

namespace vantorel::shim_accessibility {

// What names one window for as long as the answer about it holds: a window whose title
// changes may have become another page, so it is asked anew.
struct BrowserWindowKey {
    std::uint32_t window_id = 0;
    std::int32_t process_id = 0;
    std::optional<std::string> title;  // the window list's name
    friend bool operator==(const BrowserWindowKey&, const BrowserWindowKey&) = default;
};

// A window of a known browser as the window list shows it.
struct BrowserWindow {
    BrowserWindowKey key;
    std::string bundle_identifier;
    screen::Rect client_bounds;  // root coordinates, without the window manager's frame
};

enum class BrowserWindowVerdict {
    PrivateWindow,
    Regular,
    // The browser publishes no accessibility window (its accessibility is off, or its tree is
    // not up yet): not private, as the title rule alone decides then, but worth asking again.
    WithoutTree,
    // The tree could not tell in time, or none of its windows is this one: it may be private.
    Undecided,
};

// How long a window's first decision may take (later tries get more, see
// BrowserWindowPrivacyMemory). A regular Chromium window's chrome is some 200
// elements, read in about half a second on a busy machine.
inline constexpr auto browser_window_decision_budget = std::chrono::seconds(2);

// The accessibility windows that stand for the listed window are those whose frame equals the
// client area and whose name is the listed title or begins with it (Chromium adds the
// window's mode to the name); failing that, those that agree on one of the two. The window is
// private when any of them is, so two windows that cannot be told apart are both private when
// either is.
[[nodiscard]] BrowserWindowVerdict decide_browser_window_privacy(accessibility::TreeProvider& trees,
                                                                 const BrowserWindow& window,
                                                                 std::chrono::steady_clock::time_point deadline);

// One window's decision over several tries. The first try finds the accessibility windows that
// stand for it and starts walking their chrome; a try the deadline ends is undecided, and the
// next one goes on with the same walks, so that on a busy machine each try gets further instead
// of reading the same first elements again. A window whose key changes is another window: its
// decision starts afresh.
class BrowserWindowDecision {
public:
    explicit BrowserWindowDecision(BrowserWindowKey key) : key_(std::move(key)) {}

    [[nodiscard]] const BrowserWindowKey& key() const { return key_; }
    // `window` has this decision's key.
    [[nodiscard]] BrowserWindowVerdict resume(accessibility::TreeProvider& trees, const BrowserWindow& window,
                                              std::chrono::steady_clock::time_point deadline);
    // A walk was started and cut short: resume() would go on with it.
    [[nodiscard]] bool can_resume() const { return !walks_.empty() && !ended_; }

private:
    BrowserWindowKey key_;
    std::vector<browser_privacy::ChromeWalk> walks_;  // one per matching window, once found
    bool ended_ = false;
};

}  // namespace vantorel::shim_accessibility
