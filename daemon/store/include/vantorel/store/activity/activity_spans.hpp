// Activity spans: moments in time order folded into runs that stay in the same application at
// the same place, all at once or one moment at a time (so that a reader can stop reading once
// it has the spans it wants); and the idle time that recorded idle spans take up within a range.
// Pure; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantorel/contract/moment_records.hpp"

namespace vantorel::store {

// One moment as stored.
struct ActivityMomentRow {
    std::string id;
    std::optional<std::string> application_name;
    std::optional<std::string> bundle_identifier;
    std::optional<std::string> window_title;
    std::optional<std::string> url;
    std::optional<std::string> document;
    std::int64_t captured_at_ms = 0;
};

using contract::ActivitySpan;

// Every span but the last ends where the next begins; the last ends at its last moment.
std::vector<ActivitySpan> fold_activity_spans(std::span<const ActivityMomentRow> rows, std::size_t limit);

// The same fold, given the moments one after another: the first `limit` spans.
class ActivitySpanFold {
public:
    explicit ActivitySpanFold(std::size_t limit) : limit_(limit) {}

    // False once `limit` spans are complete: later moments change nothing.
    [[nodiscard]] bool wants_more() const noexcept { return spans_.size() < limit_; }
    void add(const ActivityMomentRow& row);
    [[nodiscard]] std::vector<ActivitySpan> finish() &&;

private:
    // What a span stays the same in.
    struct Key {
        std::optional<std::string> application;
        std::optional<std::string> place;

        explicit Key(const ActivityMomentRow& row);
        bool operator==(const Key&) const = default;
    };
    struct Open {
        Key key;
        ActivitySpan span;

        Open(const ActivityMomentRow& row, Key row_key);
        void extend(const ActivityMomentRow& row);
        ActivitySpan close(std::int64_t end_ms) &&;
    };

    std::size_t limit_;
    std::vector<ActivitySpan> spans_;
    std::optional<Open> open_;
};

// One stored idle span; an open span has no end.
struct IdleSpanRow {
    std::int64_t started_at_ms = 0;
    std::optional<std::int64_t> ended_at_ms;
};

// The idle milliseconds of the spans within [from_ms, to_ms], never more than the range.
std::int64_t idle_overlap_ms(std::span<const IdleSpanRow> spans, std::int64_t from_ms, std::int64_t to_ms);

}  // namespace vantorel::store
