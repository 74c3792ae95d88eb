#include "vantorel/shim_accessibility/browser_window_privacy_memory.hpp"

#include <algorithm>

namespace vantorel::shim_accessibility {
namespace {

bool hides(const std::optional<BrowserWindowVerdict>& verdict) {
    return !verdict || *verdict == BrowserWindowVerdict::PrivateWindow || *verdict == BrowserWindowVerdict::Undecided;
}

}  // namespace

BrowserWindowPrivacyMemory::Lookup BrowserWindowPrivacyMemory::look_up(std::span<const BrowserWindow> shown,
                                                                       Clock::time_point now) {
    const common::LockGuard lock(mutex_);
    std::erase_if(entries_, [&](const auto& entry) {
        return std::ranges::none_of(shown,
                                    [&](const BrowserWindow& window) { return window.key.window_id == entry.first; });
    });
    Lookup lookup;
    for (const BrowserWindow& window : shown) {
        auto found = entries_.find(window.key.window_id);
        if (found != entries_.end() && found->second.window.key != window.key) {
            entries_.erase(found);
            found = entries_.end();
        }
        if (found == entries_.end()) {
            lookup.hidden.insert(window.key.window_id);
            if (entries_.size() >= maximum_windows) continue;
            found = entries_.emplace(window.key.window_id, Entry{window, std::nullopt, now}).first;
        }
        Entry& entry = found->second;
        // The decision reads the window where the still last saw it.
        entry.window = window;
        if (hides(entry.verdict)) lookup.hidden.insert(window.key.window_id);
        if (entry.due && *entry.due <= now) lookup.decisions_due = true;
    }
    return lookup;
}

std::optional<BrowserWindowPrivacyMemory::Due> BrowserWindowPrivacyMemory::take_due(Clock::time_point now) {
    const common::LockGuard lock(mutex_);
    Entry* next = nullptr;
    for (auto& [id, entry] : entries_) {
        if (entry.due && *entry.due <= now && (!next || *entry.due < *next->due)) next = &entry;
    }
    if (!next) return std::nullopt;
    next->due.reset();
    return Due{next->window, next->budget};
}

void BrowserWindowPrivacyMemory::remember(const BrowserWindow& window, BrowserWindowVerdict verdict,
                                          Clock::time_point now) {
    const common::LockGuard lock(mutex_);
    if (!entries_.contains(window.key.window_id) && entries_.size() >= maximum_windows) return;
    const bool final_verdict =
        verdict == BrowserWindowVerdict::PrivateWindow || verdict == BrowserWindowVerdict::Regular;
    const auto known = entries_.find(window.key.window_id);
    const bool undecided_again =
        verdict == BrowserWindowVerdict::Undecided && known != entries_.end() && known->second.window.key == window.key;
    const Clock::duration budget =
        undecided_again ? std::min(known->second.budget * 2, maximum_budget) : browser_window_decision_budget;
    entries_.insert_or_assign(
        window.key.window_id,
        Entry{window, verdict, final_verdict ? std::nullopt : std::optional(now + ask_again_after), budget});
}

}  // namespace vantorel::shim_accessibility
