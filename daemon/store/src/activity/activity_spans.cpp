#include "vantorel/store/activity/activity_spans.hpp"

#include <algorithm>
#include <limits>

#include "activity/snapshot_reading.hpp"
#include "vantorel/common/saturating.hpp"

namespace vantorel::store {

namespace {

using detail::nonempty;

constexpr std::size_t kMaxMomentIds = 32;

using common::saturating_sub;

}  // namespace

ActivitySpanFold::Key::Key(const ActivityMomentRow& row)
    : application(nonempty(row.bundle_identifier).or_else([&] { return nonempty(row.application_name); })),
      place(nonempty(row.url).or_else([&] { return nonempty(row.document); }).or_else([&] {
          return nonempty(row.window_title);
      })) {}

ActivitySpanFold::Open::Open(const ActivityMomentRow& row, Key row_key)
    : key(std::move(row_key)),
      span{.start_ms = row.captured_at_ms,
           .end_ms = row.captured_at_ms,
           .application_name = row.application_name,
           .bundle_identifier = row.bundle_identifier,
           .window_title = row.window_title,
           .url = row.url,
           .document = row.document,
           .moment_ids = {row.id}} {}

void ActivitySpanFold::Open::extend(const ActivityMomentRow& row) {
    span.end_ms = row.captured_at_ms;
    for (auto [field, value] :
         {std::pair{&span.application_name, &row.application_name},
          std::pair{&span.bundle_identifier, &row.bundle_identifier}, std::pair{&span.window_title, &row.window_title},
          std::pair{&span.url, &row.url}, std::pair{&span.document, &row.document}}) {
        if (auto kept = nonempty(*value)) *field = std::move(kept);
    }
    if (span.moment_ids.size() < kMaxMomentIds) {
        span.moment_ids.push_back(row.id);
    } else {
        span.moment_ids.back() = row.id;
    }
}

ActivitySpan ActivitySpanFold::Open::close(std::int64_t end_ms) && {
    span.end_ms = end_ms;
    span.duration_ms = saturating_sub(span.end_ms, span.start_ms);
    return std::move(span);
}

void ActivitySpanFold::add(const ActivityMomentRow& row) {
    if (!wants_more()) return;
    Key key(row);
    if (open_ && open_->key == key) {
        open_->extend(row);
        return;
    }
    if (open_) {
        // The span lasts until the activity changed.
        spans_.push_back(std::move(*open_).close(row.captured_at_ms));
        if (!wants_more()) {
            open_.reset();
            return;
        }
    }
    open_.emplace(row, std::move(key));
}

std::vector<ActivitySpan> ActivitySpanFold::finish() && {
    if (open_) {
        const std::int64_t last_moment_ms = open_->span.end_ms;
        spans_.push_back(std::move(*open_).close(last_moment_ms));
        open_.reset();
    }
    return std::move(spans_);
}

std::vector<ActivitySpan> fold_activity_spans(std::span<const ActivityMomentRow> rows, std::size_t limit) {
    ActivitySpanFold fold(limit);
    for (const ActivityMomentRow& row : rows) {
        if (!fold.wants_more()) break;
        fold.add(row);
    }
    return std::move(fold).finish();
}

std::int64_t idle_overlap_ms(std::span<const IdleSpanRow> spans, std::int64_t from_ms, std::int64_t to_ms) {
    std::int64_t total = 0;
    for (const IdleSpanRow& idle : spans) {
        const std::int64_t end = idle.ended_at_ms.value_or(to_ms);
        const std::int64_t overlap = saturating_sub(std::min(to_ms, end), std::max(from_ms, idle.started_at_ms));
        if (overlap > 0 && __builtin_add_overflow(total, overlap, &total))
            total = std::numeric_limits<std::int64_t>::max();
    }
    return std::min(total, saturating_sub(to_ms, from_ms));
}

}  // namespace vantorel::store
