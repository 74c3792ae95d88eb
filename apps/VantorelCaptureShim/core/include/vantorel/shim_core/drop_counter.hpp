// Counts what the helper throws away (stills, accessibility snapshots) by reason, so that a gap
// in a recording can always be explained: the first drop of a reason is logged at once, later
// ones at most once a minute per reason, each line with the count of that reason so far.
// Threading: safe to use from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/common/mutex.hpp"

namespace vantorel::shim {

class DropCounter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::minutes log_interval{1};

    // `what` names the thing dropped in the log line ("still dropped reason=... count=...").
    // The defaults log through the helper's log on the steady clock; tests pass their own.
    explicit DropCounter(std::string what, std::function<void(std::string_view)> log_line = {},
                         std::function<Clock::time_point()> clock = {});

    void count(std::string_view reason);
    [[nodiscard]] std::uint64_t count_of(std::string_view reason) const;

private:
    struct Tally {
        std::uint64_t count = 0;
        // When the reason was last logged; unset until its first drop.
        std::optional<Clock::time_point> logged_at;
    };

    const std::string what_;
    const std::function<void(std::string_view)> log_line_;
    const std::function<Clock::time_point()> clock_;
    mutable common::Mutex mutex_;
    std::map<std::string, Tally, std::less<>> tallies_ GUARDED_BY(mutex_);
};

}  // namespace vantorel::shim
