// What the capture helper knows of the browser windows on screen: per window, the verdict of
// its accessibility tree (browser_window_privacy.hpp), kept until the window's title changes
// or the window leaves the screen. Each still looks its windows up here and never waits: a
// window not decided yet is hidden and queued, and the accessibility thread takes the queued
// windows one at a time. Verdicts without a tree, and windows the tree could not tell, are
// asked again after a while; a window the tree could not tell gets twice the time at each try,
// up to `maximum_budget`, since on a busy machine the walk of a regular window's chrome may
// take longer than the first budget every time. At most `maximum_windows` are kept; windows
// past that stay hidden and undecided.
// Threading: safe to use from several threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>

#include "vantorel/common/mutex.hpp"
#include "vantorel/shim_accessibility/browser_window_privacy.hpp"

namespace vantorel::shim_accessibility {

class BrowserWindowPrivacyMemory {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t maximum_windows = 256;
    static constexpr auto ask_again_after = std::chrono::seconds(5);
    static constexpr Clock::duration maximum_budget = browser_window_decision_budget * 4;

    struct Lookup {
        // The windows the still must black out: private ones and those not decided yet.
        std::set<std::uint32_t> hidden;
        // A window is waiting for its decision.
        bool decisions_due = false;
    };

    // `shown` are the browser windows of one still; every other window is forgotten.
    [[nodiscard]] Lookup look_up(std::span<const BrowserWindow> shown, Clock::time_point now);
    struct Due {
        BrowserWindow window;
        Clock::duration budget;  // how long its decision may take
    };
    // The window waiting longest whose decision is due, taken off the queue; its verdict is
    // handed back with remember().
    [[nodiscard]] std::optional<Due> take_due(Clock::time_point now);
    // Kept for the window (replacing what was known of it) until a still shows it with another
    // title or not at all.
    void remember(const BrowserWindow& window, BrowserWindowVerdict verdict, Clock::time_point now);

private:
    struct Entry {
        BrowserWindow window;
        std::optional<BrowserWindowVerdict> verdict;  // none until the first decision
        std::optional<Clock::time_point> due;         // none while decided for good or being decided
        Clock::duration budget = browser_window_decision_budget;
    };

    common::Mutex mutex_;
    std::map<std::uint32_t, Entry> entries_ GUARDED_BY(mutex_);  // by window id
};

}  // namespace vantorel::shim_accessibility
