// The records the vault returns: what it stores about sessions, moments, audio segments,
// conversations and artifacts. Sessions and moments are the contract's records, which replies
// carry as they are; the others are in the vault's own terms, and reply records are made from
// them outside the store.
// Threading: plain values; every record owns its texts and buffers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/contract/moment_records.hpp"

namespace vantorel::store {

using contract::GopRef;
using contract::Moment;
using contract::Session;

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
