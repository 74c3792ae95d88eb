// Stored audio segments and their speech-recognition queue: claims with a lease, completion
// into transcript evidence (indexed for search), failures with a next attempt.
// Threading: safe from any thread; every call blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/store/artifacts/artifacts.hpp"
#include "vantorel/store/core/records.hpp"
#include "vantorel/store/core/store_error.hpp"

namespace vantorel::store {

class VaultCore;

class AudioQueue {
public:
    AudioQueue(VaultCore& core, Artifacts& artifacts) : core_(core), artifacts_(artifacts) {}

    StoreResult<AudioSegment> insert_segment(std::string_view session_id, AudioTrack track, std::int64_t started_at_ms,
                                             std::int64_t ended_at_ms, std::string_view content_type,
                                             std::span<const std::uint8_t> audio);
    StoreResult<std::optional<ClaimedAudioTranscription>> claim(std::int64_t now_ms);
    // The new evidence id; nothing when the segment already had a transcript or this one is blank.
    StoreResult<std::optional<std::string>> complete(const AudioSegment& segment, std::string_view transcript,
                                                     std::string_view model_version, std::int64_t now_ms);
    StoreResult<void> fail(std::string_view segment_id, std::string_view error, std::int64_t next_attempt_ms,
                           std::int64_t now_ms);
    StoreResult<std::uint64_t> retry_failed(std::int64_t next_attempt_ms);
    StoreResult<std::vector<TranscriptLine>> transcripts_in_range(std::int64_t from_ms, std::int64_t to_ms,
                                                                  std::uint64_t limit);

private:
    VaultCore& core_;
    Artifacts& artifacts_;
};

}  // namespace vantorel::store
