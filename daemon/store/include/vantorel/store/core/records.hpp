// The records the vault returns: what it stores about sessions, moments, audio segments,
// conversations and artifacts. Sessions, moments, conversations and their messages are the
// contract's records, which replies carry as they are; the others are in the vault's own terms,
// and reply records are made from them outside the store.
// Threading: plain values; every record owns its texts and buffers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/contract/chat_records.hpp"
#include "vantorel/contract/moment_records.hpp"

namespace vantorel::store {

using contract::Conversation;
using contract::ConversationMessage;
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

// A decrypted artifact. The bytes are wiped when the record goes away.
struct ArtifactContent {
    std::string id;
    std::string content_type;
    common::SecureBuffer bytes;
};

}  // namespace vantorel::store
