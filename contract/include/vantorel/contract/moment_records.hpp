// What was recorded, as the vault returns it and the socket carries it: recording sessions,
// moments with their place in a packed group of pictures, search hits, activity spans and
// memories. The vault fills these and the daemon writes the same values, so a listing or a
// search reply copies no row on its way out.
// Threading: plain values; every record owns its texts and lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vantorel/contract/record_description.hpp"

namespace vantorel::contract {

struct Session {
    std::string id;
    std::int64_t started_at_ms = 0;
    std::optional<std::int64_t> ended_at_ms;  // absent while the session is open

    bool operator==(const Session&) const = default;
};

// Where a moment's frame sits in a packed AV1 segment.
struct GopRef {
    std::string segment_id;
    std::uint16_t index = 0;
    std::uint16_t keyframe_index = 0;
    std::uint16_t frame_count = 0;
    std::string codec = "av01";

    bool operator==(const GopRef&) const = default;
};

inline constexpr std::string_view kStillOriginCapture = "capture";

struct Moment {
    std::string id;
    std::string session_id;
    std::int64_t captured_at_ms = 0;
    std::optional<std::string> image_artifact_id;
    bool is_favorite = false;
    std::optional<std::string> ocr_text;
    std::optional<std::string> transcript_text;
    std::optional<std::string> audio_artifact_id;
    std::optional<std::int64_t> audio_started_at_ms;
    std::optional<std::string> accessibility_artifact_id;
    std::optional<std::string> application_name;
    std::optional<std::string> bundle_identifier;
    std::optional<std::string> window_title;
    std::optional<std::string> url;
    std::optional<std::string> document;
    std::optional<GopRef> gop;
    std::string still_origin = std::string(kStillOriginCapture);

    bool operator==(const Moment&) const = default;
};

struct SearchHit {
    // The evidence's moment; for evidence without one, the latest earlier moment of its session
    // (empty when there is none).
    std::string moment_id;
    std::string session_id;
    // The evidence's start.
    std::int64_t captured_at_ms = 0;
    std::string source;  // "ocr", "transcript" or "window"
    // The evidence text as stored, never its indexed form.
    std::string text;
    float score = 0.0F;

    bool operator==(const SearchHit&) const = default;
};

// A run of moments in the same application at the same place.
struct ActivitySpan {
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::int64_t duration_ms = 0;
    std::optional<std::string> application_name;
    std::optional<std::string> bundle_identifier;
    std::optional<std::string> window_title;
    std::optional<std::string> url;
    std::optional<std::string> document;
    // The first 31 moments and the latest one.
    std::vector<std::string> moment_ids;

    bool operator==(const ActivitySpan&) const = default;
};

// An episode of screen activity: a time range, the place on screen, a summary sentence and the
// fingerprint of the accessibility digest.
struct Memory {
    std::string id;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::optional<std::string> moment_id;
    std::optional<std::string> application_name;
    std::optional<std::string> bundle_identifier;
    std::optional<std::string> window_title;
    std::optional<std::string> url;
    std::optional<std::string> document;
    std::string summary;
    std::string fingerprint;

    bool operator==(const Memory&) const = default;
};

template <>
struct Described<Session> : std::true_type {};
template <>
struct Described<GopRef> : std::true_type {};
template <>
struct Described<Moment> : std::true_type {};
template <>
struct Described<SearchHit> : std::true_type {};
template <>
struct Described<ActivitySpan> : std::true_type {};
template <>
struct Described<Memory> : std::true_type {};

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, Session>
void describe(Visitor& v, Record& r) {
    v.field("id", r.id);
    v.field("started_at_ms", r.started_at_ms);
    v.optional("ended_at_ms", r.ended_at_ms, Absent::Null);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, GopRef>
void describe(Visitor& v, Record& r) {
    v.field("segment_id", r.segment_id);
    v.field("index", r.index);
    v.field("keyframe_index", r.keyframe_index);
    v.field("frame_count", r.frame_count);
    v.field("codec", r.codec);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, Moment>
void describe(Visitor& v, Record& r) {
    v.field("id", r.id);
    v.field("session_id", r.session_id);
    v.field("captured_at_ms", r.captured_at_ms);
    v.optional("image_artifact_id", r.image_artifact_id, Absent::LeftOut);
    v.defaulted("is_favorite", r.is_favorite);
    v.optional("ocr_text", r.ocr_text, Absent::Null);
    v.optional("transcript_text", r.transcript_text, Absent::Null);
    v.optional("audio_artifact_id", r.audio_artifact_id, Absent::Null);
    v.optional("audio_started_at_ms", r.audio_started_at_ms, Absent::Null);
    v.optional("accessibility_artifact_id", r.accessibility_artifact_id, Absent::Null);
    v.optional("application_name", r.application_name, Absent::Null);
    v.optional("bundle_identifier", r.bundle_identifier, Absent::Null);
    v.optional("window_title", r.window_title, Absent::LeftOut);
    v.optional("url", r.url, Absent::LeftOut);
    v.optional("document", r.document, Absent::LeftOut);
    v.optional("gop", r.gop, Absent::LeftOut);
    v.defaulted("still_origin", r.still_origin, kStillOriginCapture);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, SearchHit>
void describe(Visitor& v, Record& r) {
    v.field("moment_id", r.moment_id);
    v.field("session_id", r.session_id);
    v.field("captured_at_ms", r.captured_at_ms);
    v.field("source", r.source);
    v.field("text", r.text);
    v.field("score", r.score);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, ActivitySpan>
void describe(Visitor& v, Record& r) {
    v.field("start_ms", r.start_ms);
    v.field("end_ms", r.end_ms);
    v.field("duration_ms", r.duration_ms);
    v.optional("application_name", r.application_name, Absent::LeftOut);
    v.optional("bundle_identifier", r.bundle_identifier, Absent::LeftOut);
    v.optional("window_title", r.window_title, Absent::LeftOut);
    v.optional("url", r.url, Absent::LeftOut);
    v.optional("document", r.document, Absent::LeftOut);
    v.field("moment_ids", r.moment_ids);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, Memory>
void describe(Visitor& v, Record& r) {
    v.field("id", r.id);
    v.field("start_ms", r.start_ms);
    v.field("end_ms", r.end_ms);
    v.optional("moment_id", r.moment_id, Absent::LeftOut);
    v.optional("application_name", r.application_name, Absent::LeftOut);
    v.optional("bundle_identifier", r.bundle_identifier, Absent::LeftOut);
    v.optional("window_title", r.window_title, Absent::LeftOut);
    v.optional("url", r.url, Absent::LeftOut);
    v.optional("document", r.document, Absent::LeftOut);
    v.field("summary", r.summary);
    v.field("fingerprint", r.fingerprint);
}

}  // namespace vantorel::contract
