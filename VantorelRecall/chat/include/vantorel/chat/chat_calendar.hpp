// The calendar chat time labels are written in: a time zone for the local clock and day, and a
// locale for month names. Views pass the system's current ones; tests name them.
// Threading: an immutable value; safe to copy and use from any thread.
#pragma once

#include <string>

#include "vantorel/summaries/time_zone.hpp"

namespace vantorel::chat {

struct ChatCalendar {
    summaries::TimeZone zone = summaries::TimeZone::current();
    std::string locale = "en_US";  // an ICU locale name

    [[nodiscard]] static ChatCalendar current();
    bool operator==(const ChatCalendar&) const = default;
};

}  // namespace vantorel::chat
