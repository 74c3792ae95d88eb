#include "vantorel/shim_audio/audio_gate.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "vantorel/audio/sample_buffer.hpp"
#include "vantorel/shim_core/log.hpp"

namespace vantorel::shim {
std::string lower_cased_bundle_id(const std::string& id) {
    std::string lowered;
    icu::UnicodeString::fromUTF8(id).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
    return lowered;
}

ExcludedAudioGate::ExcludedAudioGate(FrontApplicationLookup front_application, Clock clock, Log log)
    : front_application_(std::move(front_application)),
      clock_(clock ? std::move(clock) : Clock(audio::uptime_ns)),
      log_(log ? std::move(log) : Log(shim::log)) {}

void ExcludedAudioGate::set_excluded(std::set<std::string> bundle_ids) {
    common::LockGuard guard(lock_);
    excluded_ = std::move(bundle_ids);
}

Foreground ExcludedAudioGate::foreground() const {
    common::LockGuard guard(lock_);
    return foreground_;
}

void ExcludedAudioGate::refresh() {
    std::optional<std::set<std::string>> excluded;
    {
        common::LockGuard guard(lock_);
        excluded = excluded_;
    }
    if (!excluded) return;

    std::optional<std::string> front_id;
    bool front_is_excluded = false;
    if (!excluded->empty()) {
        if (auto id = front_application_()) {
            front_id = lower_cased_bundle_id(*id);
            front_is_excluded = excluded->contains(*front_id);
        }
    }
    const std::uint64_t now = clock_();

    common::LockGuard guard(lock_);
    if (front_is_excluded) {
        if (!std::holds_alternative<ForegroundExcluded>(foreground_)) {
            log_("audio suppressed for " + *front_id);
            foreground_ = ForegroundExcluded{};
        }
    } else if (auto* clear = std::get_if<ForegroundClear>(&foreground_)) {
        clear->through = now;
    } else {
        if (std::holds_alternative<ForegroundExcluded>(foreground_)) {
            log_("audio resumed after " + front_id.value_or("an excluded app"));
        }
        foreground_ = ForegroundClear{now, now};
    }
}

}  // namespace vantorel::shim
