// `vantorel timeline_list` without a limit: the whole timeline, oldest first, as one listing
// would give it, asked for a page at a time so that no reply has to carry a vault's worth of
// moments. The daemon pages only backwards (the newest that many before a place), so the listing
// is read twice: first without text, large pages that only mark where each page of the second
// read begins; then, from the oldest page on, each page whole. The client holds one page at a
// time. A page the daemon finds too long for a reply is asked for again in halves.
// Moments stored or deleted between the two reads are taken as they are then: a deleted moment
// is not listed, a new one at the end is, and none is listed twice.
// Threading: blocking, on the calling thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vantorel::cli {

struct TimelinePlace {
    std::int64_t capturedAtMs = 0;
    std::string id;

    auto operator<=>(const TimelinePlace&) const = default;
};

struct PageFailure {
    std::string text;
    // The daemon refused the page as longer than one reply can carry.
    bool tooLong = false;
};

// Sends one listing request and gives its reply's data: the moments, oldest first.
using AskForPage = std::function<std::expected<nlohmann::json, PageFailure>(const nlohmann::json& request)>;
// Takes the next moment; false when it could not be written, which ends the listing.
using TakeMoment = std::function<bool(const nlohmann::json& moment)>;

struct TimelineListing {
    bool withoutText = false;
    // Only the moments before this place, as `before_ms` and `before_id` ask.
    std::optional<TimelinePlace> before;
    std::uint64_t pageMoments = 512;
    std::uint64_t markingPageMoments = 8'192;
};

// Hands every moment to `take`, oldest first; the error is the failed page's, or that a moment
// could not be written.
[[nodiscard]] std::expected<void, std::string> listWholeTimeline(const TimelineListing& listing, const AskForPage& ask,
                                                                 const TakeMoment& take);

}  // namespace vantorel::cli
