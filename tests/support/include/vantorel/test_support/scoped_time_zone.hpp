// The local time zone of one test, and a zone in which it is about noon now, for tests that seed
// moments an hour or two ago and expect them on today's date whatever the hour they run at.
// Threading: TZ is process-wide; set it only where no other thread reads it.
#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "vantorel/test_support/scoped_environment.hpp"

namespace vantorel::test_support {

// Sets TZ for the test and restores it after; the C library re-reads it both times, since
// `localtime_r` reads it only once otherwise. Processes the test starts inherit the zone.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) : environment_{{"TZ", zone}} { tzset(); }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    // Members end in reverse order: the old TZ is back before it is read again.
    struct RereadOnExit {
        ~RereadOnExit() { tzset(); }
    } reread_;
    ScopedEnvironment environment_;
};

// An Olson name both the C library and ICU read: "Etc/GMT-N" is N hours east of UTC.
inline std::string zone_of_local_noon() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long utc_hour = std::chrono::duration_cast<std::chrono::hours>(now).count() % 24;
    const long west = utc_hour - 12;
    if (west == 0) return "Etc/GMT";
    return (west < 0 ? "Etc/GMT-" : "Etc/GMT+") + std::to_string(std::labs(west));
}

}  // namespace vantorel::test_support
