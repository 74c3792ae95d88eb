#include "vantorel/shim_core/drop_counter.hpp"

#include <fmt/format.h>

#include "vantorel/shim_core/log.hpp"

namespace vantorel::shim {

DropCounter::DropCounter(std::string what, std::function<void(std::string_view)> log_line,
                         std::function<Clock::time_point()> clock)
    : what_(std::move(what)),
      log_line_(log_line ? std::move(log_line) : std::function<void(std::string_view)>(log)),
      clock_(clock ? std::move(clock) : std::function<Clock::time_point()>(Clock::now)) {}

void DropCounter::count(std::string_view reason) {
    std::string line;
    {
        const common::LockGuard lock(mutex_);
        auto found = tallies_.find(reason);
        if (found == tallies_.end()) found = tallies_.emplace(std::string(reason), Tally{}).first;
        Tally& tally = found->second;
        ++tally.count;
        const Clock::time_point now = clock_();
        if (tally.logged_at && now - *tally.logged_at < log_interval) return;
        tally.logged_at = now;
        line = fmt::format("{} dropped reason={} count={}", what_, reason, tally.count);
    }
    log_line_(line);
}

std::uint64_t DropCounter::count_of(std::string_view reason) const {
    const common::LockGuard lock(mutex_);
    const auto found = tallies_.find(reason);
    return found == tallies_.end() ? 0 : found->second.count;
}

}  // namespace vantorel::shim
