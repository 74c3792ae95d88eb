#include "vantorel/store/activity/activity_spans.hpp"

#include <algorithm>
#include <limits>

#include "activity/src/snapshot_reading.hpp"
#include "vantorel/common/saturating.hpp"

namespace vantorel::store {

namespace {

using detail::nonempty;

constexpr std::size_t kMaxMomentIds = 32;

using common::saturating_sub;

struct ActivityKey {
    std::optional<std::string> application;
    std::optional<std::string> place;

    explicit ActivityKey(const ActivityMomentRow& row)
        : application(nonempty(row.bundle_identifier).or_else([&] { return nonempty(row.application_name); })),
          place(nonempty(row.url).or_else([&] { return nonempty(row.document); }).or_else([&] {
              return nonempty(row.window_title);
          })) {}

    bool operator==(const ActivityKey&) const = default;
};

struct OpenSpan {
    ActivityKey key;
    ActivitySpan span;

    OpenSpan(const ActivityMomentRow& row, ActivityKey row_key)
        : key(std::move(row_key)),
          span{.start_ms = row.captured_at_ms,
               .end_ms = row.captured_at_ms,
               .application_name = row.application_name,
               .bundle_identifier = row.bundle_identifier,
               .window_title = row.window_title,
               .url = row.url,
               .document = row.document,
               .moment_ids = {row.id}} {}

    void extend(const ActivityMomentRow& row) {
        span.end_ms = row.captured_at_ms;
        for (auto [field, value] : {std::pair{&span.application_name, &row.application_name},
                                    std::pair{&span.bundle_identifier, &row.bundle_identifier},
                                    std::pair{&span.window_title, &row.window_title}, std::pair{&span.url, &row.url},
                                    std::pair{&span.document, &row.document}}) {
            if (auto kept = nonempty(*value)) *field = std::move(kept);
        }
        if (span.moment_ids.size() < kMaxMomentIds) {
            span.moment_ids.push_back(row.id);
        } else {
            span.moment_ids.back() = row.id;
        }
    }

    ActivitySpan close(std::int64_t end_ms) && {
        span.end_ms = end_ms;
        span.duration_ms = saturating_sub(span.end_ms, span.start_ms);
        return std::move(span);
    }
};

}  // namespace

std::vector<ActivitySpan> fold_activity_spans(std::span<const ActivityMomentRow> rows, std::size_t limit) {
    std::vector<ActivitySpan> spans;
    if (limit == 0) return spans;
    std::optional<OpenSpan> open;
    for (const ActivityMomentRow& row : rows) {
        ActivityKey key(row);
        if (open && open->key == key) {
            open->extend(row);
            continue;
        }
        if (open) {
            // The span lasts until the activity changed.
            spans.push_back(std::move(*open).close(row.captured_at_ms));
            if (spans.size() == limit) return spans;
        }
        open.emplace(row, std::move(key));
    }
    if (open) {
        const std::int64_t last_moment_ms = open->span.end_ms;
        spans.push_back(std::move(*open).close(last_moment_ms));
    }
    return spans;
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
