// The excluded-application audio gate: keeps the verdict that decides, for each audio buffer,
// whether it may be written. Audio is cleared only for spans of polls that all found no excluded
// application in front; until the first exclusion list arrives nothing is cleared. It polls when
// asked: after each exclusion list, and whenever a buffer arrives that no poll since its arrival
// has judged (the output asks), so a buffer is never held waiting for a timer and a helper that
// hears nothing wakes no thread for the gate. Poll and arrival times are nanoseconds of the
// monotonic uptime clock.
// Threading: `set_excluded`, `refresh` and `foreground` are safe from any thread; the lock guards
// the list and the verdict and is held only to copy or move them (and to log a change).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "vantorel/common/mutex.hpp"

namespace vantorel::shim {

struct ForegroundUnknown {
    bool operator==(const ForegroundUnknown&) const = default;
};
struct ForegroundExcluded {
    bool operator==(const ForegroundExcluded&) const = default;
};
// Every poll from the one at `from` up to the latest one at `through` found no excluded
// application in front.
struct ForegroundClear {
    std::uint64_t from = 0;
    std::uint64_t through = 0;
    bool operator==(const ForegroundClear&) const = default;
};
using Foreground = std::variant<ForegroundUnknown, ForegroundExcluded, ForegroundClear>;

// Bundle identifiers are compared in full Unicode lower case on both sides.
std::string lower_cased_bundle_id(const std::string& id);

class ExcludedAudioGate {
public:
    // The bundle identifier of the front-most application; none when there is no front
    // application or it has no identifier.
    using FrontApplicationLookup = std::function<std::optional<std::string>()>;
    using Clock = std::function<std::uint64_t()>;
    using Log = std::function<void(std::string_view)>;

    // The defaults are the uptime clock and the helper's log.
    explicit ExcludedAudioGate(FrontApplicationLookup front_application, Clock clock = {}, Log log = {});
    ExcludedAudioGate(const ExcludedAudioGate&) = delete;
    ExcludedAudioGate& operator=(const ExcludedAudioGate&) = delete;

    // Replaces the exclusion list with already lower-cased identifiers; the caller polls next.
    void set_excluded(std::set<std::string> bundle_ids);
    // One poll of the front application.
    void refresh();
    Foreground foreground() const;

private:
    const FrontApplicationLookup front_application_;
    const Clock clock_;
    const Log log_;

    mutable common::Mutex lock_;
    std::optional<std::set<std::string>> excluded_ GUARDED_BY(lock_);  // none until the first list
    Foreground foreground_ GUARDED_BY(lock_);
};

}  // namespace vantorel::shim
