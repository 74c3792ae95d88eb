#include "vantorel/cli/timeline_pages.hpp"

#include <vector>

namespace vantorel::cli {
namespace {

using nlohmann::json;

constexpr const char* kNotAMoment = "the daemon's timeline reply holds something that is not a moment";

std::optional<TimelinePlace> placeOf(const json& moment) {
    if (!moment.is_object()) return std::nullopt;
    const auto at = moment.find("captured_at_ms");
    const auto id = moment.find("id");
    if (at == moment.end() || !at->is_number_integer() || id == moment.end() || !id->is_string()) return std::nullopt;
    return TimelinePlace{at->get<std::int64_t>(), id->get<std::string>()};
}

json pageRequest(bool withoutText, std::uint64_t limit, const std::optional<TimelinePlace>& before) {
    json request = {{"type", "timeline_list"}, {"without_text", withoutText}, {"limit", limit}};
    if (before) {
        request["before_ms"] = before->capturedAtMs;
        request["before_id"] = before->id;
    }
    return request;
}

// One page before `before`, of at most `limit` moments, halving the limit while the daemon finds
// the page too long for a reply; `limit` keeps the size that answered.
std::expected<json, std::string> pageBefore(const AskForPage& ask, bool withoutText, std::uint64_t& limit,
                                            const std::optional<TimelinePlace>& before) {
    for (;;) {
        auto page = ask(pageRequest(withoutText, limit, before));
        if (page) {
            if (!page->is_array()) return std::unexpected(std::string(kNotAMoment));
            return std::move(*page);
        }
        if (!page.error().tooLong || limit == 1) return std::unexpected(std::move(page.error().text));
        limit /= 2;
    }
}

// Where each page of the second read begins, newest page first: the place of every
// `pageMoments`-th moment counted back from the newest before `before`.
std::expected<std::vector<TimelinePlace>, std::string> pageStarts(const TimelineListing& listing,
                                                                  const AskForPage& ask) {
    std::vector<TimelinePlace> starts;
    std::optional<TimelinePlace> before = listing.before;
    std::uint64_t limit = listing.markingPageMoments;
    std::uint64_t counted = 0;
    for (;;) {
        auto page = pageBefore(ask, true, limit, before);
        if (!page) return std::unexpected(std::move(page.error()));
        for (auto moment = page->rbegin(); moment != page->rend(); ++moment) {
            auto place = placeOf(*moment);
            if (!place) return std::unexpected(std::string(kNotAMoment));
            if (++counted % listing.pageMoments == 0) starts.push_back(*place);
            before = std::move(place);
        }
        // A short page holds the oldest moments there are.
        if (page->size() < limit || page->empty()) return starts;
    }
}

// The moments from `from` on (from the oldest without it) up to `until` (to the newest without
// it), oldest first: pages back from `until` until one reaches `from`.
std::expected<std::vector<json>, std::string> pagesBetween(const TimelineListing& listing, const AskForPage& ask,
                                                           const std::optional<TimelinePlace>& from,
                                                           std::optional<TimelinePlace> until) {
    std::vector<json> newestFirst;
    std::uint64_t limit = listing.pageMoments;
    for (bool reached = false; !reached;) {
        auto page = pageBefore(ask, listing.withoutText, limit, until);
        if (!page) return std::unexpected(std::move(page.error()));
        // A short page holds the oldest moments there are.
        reached = page->size() < limit || page->empty();
        for (auto moment = page->rbegin(); moment != page->rend(); ++moment) {
            auto place = placeOf(*moment);
            if (!place) return std::unexpected(std::string(kNotAMoment));
            // The range ends with its first moment, or before an older one when that moment went
            // meanwhile.
            if (from && *place < *from) {
                reached = true;
                break;
            }
            const bool first = from && *place == *from;
            until = std::move(place);
            newestFirst.push_back(std::move(*moment));
            if (first) {
                reached = true;
                break;
            }
        }
    }
    return std::vector<json>(std::make_move_iterator(newestFirst.rbegin()),
                             std::make_move_iterator(newestFirst.rend()));
}

}  // namespace

std::expected<void, std::string> listWholeTimeline(const TimelineListing& listing, const AskForPage& ask,
                                                   const TakeMoment& take) {
    auto starts = pageStarts(listing, ask);
    if (!starts) return std::unexpected(std::move(starts.error()));
    // From the oldest page on: each ends where the one after it begins, the newest where the
    // listing ends.
    for (std::size_t page = starts->size() + 1; page-- > 0;) {
        const std::optional<TimelinePlace> from = page < starts->size() ? std::optional((*starts)[page]) : std::nullopt;
        const std::optional<TimelinePlace> until = page > 0 ? std::optional((*starts)[page - 1]) : listing.before;
        auto moments = pagesBetween(listing, ask, from, until);
        if (!moments) return std::unexpected(std::move(moments.error()));
        for (const auto& moment : *moments) {
            if (!take(moment)) return std::unexpected(std::string("cannot write the reply to standard output"));
        }
    }
    return {};
}

}  // namespace vantorel::cli
