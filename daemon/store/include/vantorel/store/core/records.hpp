// The records the vault returns: what it stores about sessions, moments, audio segments,
// conversations and artifacts, in the vault's own terms. Reply records are made from these
// outside the store.
// Threading: plain values; every record owns its texts and buffers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/common/secure_buffer.hpp"

namespace vantorel::store {

struct Session {
    std::string id;
    std::int64_t started_at_ms = 0;
    std::optional<std::int64_t> ended_at_ms;  // absent while the session is open

    bool operator==(const Session&) const = default;
};

// Where a moment's frame sits in a packed AV1 segment.
struct GopPlacement {
    std::string segment_id;
    std::uint16_t index = 0;
    std::uint16_t keyframe_index = 0;
    std::uint16_t frame_count = 0;
    std::string codec = "av01";

    bool operator==(const GopPlacement&) const = default;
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
    std::optional<GopPlacement> gop;
    std::string still_origin = std::string(kStillOriginCapture);

    bool operator==(const Moment&) const = default;
};

enum class AudioTrack { System, Microphone };
// The stored names: "system" and "microphone".
[[nodiscard]] std::string_view stored_name(AudioTrack track) noexcept;

struct AudioSegment {
    std::string id;
    std::string session_id;
    AudioTrack track = AudioTrack::System;
    std::int64_t started_at_ms = 0;
    std::int64_t ended_at_ms = 0;
    std::string audio_artifact_id;

    bool operator==(const AudioSegment&) const = default;
};

// A segment of audio claimed for speech recognition; `attempt` counts this claim.
struct ClaimedAudioTranscription {
    AudioSegment segment;
    std::uint32_t attempt = 0;
};

struct TranscriptLine {
    std::int64_t started_at_ms = 0;
    std::string track;  // "system", "microphone", or "unknown" when the segment is gone
    std::string text;
};

struct OcrTextAndLayout {
    std::string text;
    std::optional<std::string> layout_json;
};

struct Conversation {
    std::string id;
    std::string title;
    std::int64_t created_at_ms = 0;
    std::int64_t updated_at_ms = 0;
    std::uint64_t message_count = 0;

    bool operator==(const Conversation&) const = default;
};

struct ConversationMessage {
    std::string id;
    std::string conversation_id;
    std::string role;  // "user", "assistant" or "compaction"
    std::string content;
    std::optional<std::string> tool_log;
    std::optional<std::string> reasoning;
    std::optional<std::string> status;      // "streaming", "complete" or "aborted"
    std::optional<std::string> usage_json;  // JSON held as text
    std::int64_t created_at_ms = 0;

    bool operator==(const ConversationMessage&) const = default;
};

// A decrypted artifact. The bytes are wiped when the record goes away.
struct ArtifactContent {
    std::string id;
    std::string content_type;
    common::SecureBuffer bytes;
};

}  // namespace vantorel::store
