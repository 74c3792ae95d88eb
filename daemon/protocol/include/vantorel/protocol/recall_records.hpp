// Records that answer questions about what was recorded: sessions, moments with their place
// in a packed group of pictures, search hits, the OCR and accessibility evidence of one
// moment, activity spans and memories.
// The daemon fills them from the vault's and the search index's records; Response::success
// turns them into reply data (keys sorted), and the agent's vault tools write them as indented
// text in field order.
// Threading: plain values; every record owns its texts and lists.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/protocol/json_text.hpp"

namespace vantorel::protocol {

struct Session {
    std::string id;
    std::int64_t started_at_ms = 0;
    std::optional<std::int64_t> ended_at_ms;  // written as null while the session is open

    bool operator==(const Session&) const = default;
};

struct GopRef {
    std::string segment_id;
    std::uint16_t index = 0;
    std::uint16_t keyframe_index = 0;
    std::uint16_t frame_count = 0;
    std::string codec = "av01";

    bool operator==(const GopRef&) const = default;
};

inline constexpr std::string_view kStillOriginCapture = "capture";

// Optional fields are either written as null or left out when absent; see each field.
struct Moment {
    std::string id;
    std::string session_id;
    std::int64_t captured_at_ms = 0;
    std::optional<std::string> image_artifact_id;  // left out
    bool is_favorite = false;
    std::optional<std::string> ocr_text;                   // null
    std::optional<std::string> transcript_text;            // null
    std::optional<std::string> audio_artifact_id;          // null
    std::optional<std::int64_t> audio_started_at_ms;       // null
    std::optional<std::string> accessibility_artifact_id;  // null
    std::optional<std::string> application_name;           // null
    std::optional<std::string> bundle_identifier;          // null
    std::optional<std::string> window_title;               // left out
    std::optional<std::string> url;                        // left out
    std::optional<std::string> document;                   // left out
    std::optional<GopRef> gop;                             // left out
    std::string still_origin = std::string(kStillOriginCapture);

    bool operator==(const Moment&) const = default;
};

struct SearchHit {
    std::string moment_id;  // empty when no moment of the session precedes the evidence
    std::string session_id;
    std::int64_t captured_at_ms = 0;
    std::string source;  // "ocr", "transcript" or "window"
    std::string text;
    float score = 0.0F;

    bool operator==(const SearchHit&) const = default;
};

// The box is a fraction of the image with the origin at the lower left and y upward.
struct OcrRegion {
    std::string text;
    float confidence = 0.0F;
    float x = 0.0F;
    float y = 0.0F;
    float width = 0.0F;
    float height = 0.0F;

    bool operator==(const OcrRegion&) const = default;
};

struct OcrEvidence {
    std::string moment_id;
    std::string text;
    std::vector<OcrRegion> regions;  // left out when empty

    bool operator==(const OcrEvidence&) const = default;
};

struct AxEvidence {
    std::string moment_id;
    std::optional<JsonValue> digest;       // left out
    std::optional<std::string> tree_json;  // left out; absent when only the digest was asked for

    bool operator==(const AxEvidence&) const = default;
};

struct ActivitySpan {
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::int64_t duration_ms = 0;
    std::optional<std::string> application_name;   // left out
    std::optional<std::string> bundle_identifier;  // left out
    std::optional<std::string> window_title;       // left out
    std::optional<std::string> url;                // left out
    std::optional<std::string> document;           // left out
    std::vector<std::string> moment_ids;           // always written

    bool operator==(const ActivitySpan&) const = default;
};

struct Memory {
    std::string id;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::optional<std::string> moment_id;          // left out
    std::optional<std::string> application_name;   // left out
    std::optional<std::string> bundle_identifier;  // left out
    std::optional<std::string> window_title;       // left out
    std::optional<std::string> url;                // left out
    std::optional<std::string> document;           // left out
    std::string summary;
    std::string fingerprint;

    bool operator==(const Memory&) const = default;
};

// Reply data (nlohmann conversion; lists of these convert as arrays in list order).
void to_json(JsonValue& out, const Session& record);
void to_json(JsonValue& out, const GopRef& record);
void to_json(JsonValue& out, const Moment& record);
void to_json(JsonValue& out, const SearchHit& record);
void to_json(JsonValue& out, const OcrRegion& record);
void to_json(JsonValue& out, const OcrEvidence& record);
void to_json(JsonValue& out, const AxEvidence& record);
void to_json(JsonValue& out, const ActivitySpan& record);
void to_json(JsonValue& out, const Memory& record);

// Indented text of the agent's vault tools: keys in field order, two spaces per level,
// 32-bit floats in their shortest 32-bit form, no trailing line break.
[[nodiscard]] std::string to_indented_json(const Moment& record);
[[nodiscard]] std::string to_indented_json(const OcrEvidence& record);
[[nodiscard]] std::string to_indented_json(const AxEvidence& record);
[[nodiscard]] std::string to_indented_json(std::span<const SearchHit> records);
[[nodiscard]] std::string to_indented_json(std::span<const ActivitySpan> records);
[[nodiscard]] std::string to_indented_json(std::span<const Memory> records);

}  // namespace vantorel::protocol
