// The application's records of the recall replies: recording sessions, captured moments with
// their place in a packed segment, search hits, raw artifact replies, OCR evidence, Ask answers
// and the result of clearing the history. Decoding and encoding: record_json.hpp.
// Threading: plain values; copied from the client's worker thread to the interface.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorel/contract/artifact_records.hpp"
#include "vantorel/contract/ask_records.hpp"
#include "vantorel/contract/moment_records.hpp"
#include "vantorel/contract/ocr_records.hpp"
#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/recall_client/wire_names.hpp"

namespace vantorel::recall_client {

using RecallSession = contract::Session;

using RecallGopRef = contract::GopRef;

// The one field the application changes in place after decoding is `is_favorite`.
using RecallMoment = contract::Moment;

// The exact still: "gop:<segment>#<index>" when packed, else the image artifact, else the id.
[[nodiscard]] std::string displayCacheKey(const RecallMoment& moment);
// The still shown while scrubbing: "gop-poster:<segment>#<keyframe>" when packed, else as above.
[[nodiscard]] std::string previewCacheKey(const RecallMoment& moment);
// A transcript with something left after trimming white space and line breaks at both ends.
[[nodiscard]] bool hasVisibleTranscript(const RecallMoment& moment);

// The place of a moment in timeline order: capture time, then identifier in plain string order.
struct RecallTimelineKey {
    std::int64_t capturedAtMs = 0;
    std::string id;

    [[nodiscard]] static RecallTimelineKey of(const RecallMoment& moment) { return {moment.captured_at_ms, moment.id}; }
    auto operator<=>(const RecallTimelineKey&) const = default;
    bool operator==(const RecallTimelineKey&) const = default;
};

[[nodiscard]] inline bool liesBefore(const RecallMoment& moment, const RecallTimelineKey& key) {
    return moment.captured_at_ms != key.capturedAtMs ? moment.captured_at_ms < key.capturedAtMs : moment.id < key.id;
}

using contract::ArtifactMeta;
using contract::ArtifactPayload;
using contract::OcrEvidence;
using contract::OcrRegion;

using RecallSearchHit = contract::SearchHit;

// "<moment>:<source>"
[[nodiscard]] std::string searchHitId(const RecallSearchHit& hit);

using contract::AskAnswer;
using contract::AskCitation;

// "<moment>:<captured_at_ms>"
[[nodiscard]] std::string citationId(const AskCitation& citation);
[[nodiscard]] RecallSearchHit asSearchHit(const AskCitation& citation);

enum class HistoryScope : std::uint8_t { lastHour, today, all };

template <>
struct WireNames<HistoryScope> {
    static constexpr std::array<std::pair<HistoryScope, std::string_view>, 3> table{{
        {HistoryScope::lastHour, "last_hour"},
        {HistoryScope::today, "today"},
        {HistoryScope::all, "all"},
    }};
};

struct HistoryClearResult {
    std::int64_t deleted = 0;
    // Kept as the daemon wrote it.
    std::optional<std::string> scope;

    bool operator==(const HistoryClearResult&) const = default;
};

}  // namespace vantorel::recall_client
