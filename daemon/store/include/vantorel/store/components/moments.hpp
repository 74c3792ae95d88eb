// Recording sessions and the moments captured in them, with their stills, thumbnails and the
// OCR text stored for them.
// Threading: safe from any thread; every call blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorel/store/artifacts/artifacts.hpp"
#include "vantorel/store/components/moment_bounds_cache.hpp"
#include "vantorel/store/components/moment_rows.hpp"
#include "vantorel/store/core/records.hpp"
#include "vantorel/store/core/store_error.hpp"

namespace vantorel::store {

class VaultCore;

class Retention;

// The place of a moment in timeline order (capture time, then id); a listing resumes after it.
struct TimelineKey {
    std::int64_t captured_at_ms = 0;
    std::string id;
};

// What a timeline listing returns: every moment, or those captured at or after `since_ms`, and
// of those only the ones that lie before `before` when it is set; `newest` keeps only the newest
// that many of them (the listing's window).
struct TimelineQuery {
    std::optional<std::int64_t> since_ms;
    std::optional<TimelineKey> before;
    std::optional<std::uint64_t> newest;
    MomentText text = MomentText::Included;
};

class Moments {
public:
    Moments(VaultCore& core, Artifacts& artifacts, Retention& retention);

    StoreResult<Session> create_session(std::int64_t started_at_ms);
    StoreResult<void> end_session(std::string_view session_id, std::int64_t ended_at_ms);
    // Removes a session that never got a moment (its capture did not start); one with moments stays.
    StoreResult<void> discard_empty_session(std::string_view session_id);
    // Ends every open session at the next session's start, else its last moment, else `now_ms`.
    StoreResult<std::uint64_t> close_orphaned_sessions(std::int64_t now_ms);
    StoreResult<std::vector<Session>> sessions();

    // Stores the still and its moment, then enforces the storage limit.
    StoreResult<Moment> insert(std::string_view session_id, std::int64_t captured_at_ms, std::string_view content_type,
                               std::span<const std::uint8_t> still);
    StoreResult<std::vector<Moment>> of_session(std::string_view session_id);
    // The timeline: every moment, or those captured at or after `since_ms`, by capture time then
    // id. Read on a pooled read connection, so a listing never holds up a write.
    StoreResult<std::vector<Moment>> timeline();
    StoreResult<std::vector<Moment>> timeline_since(std::int64_t since_ms);
    // At most `limit` moments of the listing that come after `after` (from its start when none),
    // each page a read of its own: a listing of any length is sent page by page without holding
    // a connection or a snapshot in between. Moments stored meanwhile show up in later pages.
    StoreResult<std::vector<Moment>> timeline_page(const TimelineQuery& query, const std::optional<TimelineKey>& after,
                                                   std::uint64_t limit);
    // Where the query's window starts: the key its first page resumes after, none when the
    // listing holds no more than `newest` moments (or the query has no window).
    StoreResult<std::optional<TimelineKey>> timeline_window_start(const TimelineQuery& query);
    // How many moments the query lists (its window's size when it has one), counted over the
    // time index alone and no further than `at_most`: the count costs that many steps at most.
    StoreResult<std::uint64_t> timeline_count(const TimelineQuery& query, std::uint64_t at_most);
    StoreResult<std::optional<Moment>> by_id(std::string_view moment_id);
    StoreResult<std::optional<std::string>> nearest(std::int64_t at_ms);
    StoreResult<std::optional<std::int64_t>> latest_before(std::int64_t before_ms);
    // The first and last capture times, none without moments; read once and then kept while
    // moments come and go (MomentBoundsCache).
    StoreResult<std::optional<std::pair<std::int64_t, std::int64_t>>> time_bounds();
    StoreResult<std::vector<std::pair<std::string, std::int64_t>>> ids_in_range(std::int64_t from_ms,
                                                                                std::int64_t to_ms,
                                                                                std::uint64_t limit);
    StoreResult<std::optional<OcrTextAndLayout>> ocr_evidence(std::string_view moment_id);
    StoreResult<std::string> session_text(std::string_view session_id);
    StoreResult<std::optional<std::string>> thumbnail_artifact_id(std::string_view moment_id);
    // Returns the moment's thumbnail id: the new one, or the one a concurrent caller set first
    // (this call's artifact is then removed again).
    StoreResult<std::string> set_thumbnail(std::string_view moment_id, std::span<const std::uint8_t> jpeg);
    // Whether the artifact (a moment's still, snapshot or thumbnail, or recorded speech), or the
    // packed segment, holds something a clearing under way takes: reads of it are refused until
    // the clearing is through. False at once while no clearing is under way.
    StoreResult<bool> withholds_artifact(std::string_view artifact_id);
    StoreResult<bool> withholds_segment(std::string_view segment_id);
    // Deletes the moment with its artifacts; MomentNotFound when there is no such moment.
    StoreResult<void> remove(std::string_view moment_id);

private:
    StoreResult<std::optional<std::pair<std::int64_t, std::int64_t>>> read_time_bounds();

    VaultCore& core_;
    Artifacts& artifacts_;
    Retention& retention_;
    MomentBoundsCache kept_bounds_;
};

}  // namespace vantorel::store
