#include "vantorel/store/components/audio_queue.hpp"

#include <limits>

#include "core/query.hpp"
#include "vantorel/common/try.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/common/uuid.hpp"
#include "vantorel/store/core/vault_core.hpp"
#include "vantorel/store/search/index_text.hpp"

namespace vantorel::store {

namespace {

// A claim not completed or failed within this time is given up and may be claimed again.
constexpr std::int64_t kTranscriptionLeaseMs = 300'000;

constexpr const char* kNextDueSegment = R"sql(
SELECT a.id, a.session_id, a.track, a.started_at_ms, a.ended_at_ms, a.audio_artifact_id, a.transcription_attempts
FROM audio_segments a
WHERE a.transcription_state IN ('pending', 'failed') AND a.transcription_next_attempt_ms <= ?1
  AND NOT EXISTS (SELECT 1 FROM text_evidence e WHERE e.audio_segment_id = a.id AND e.source = 'transcript')
ORDER BY a.started_at_ms ASC, a.id ASC
LIMIT 1
)sql";

std::uint32_t next_attempt(std::int64_t stored_attempts) {
    constexpr auto max = static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max());
    if (stored_attempts < 0) return 1;
    return stored_attempts >= max ? std::numeric_limits<std::uint32_t>::max()
                                  : static_cast<std::uint32_t>(stored_attempts + 1);
}

}  // namespace

StoreResult<AudioSegment> AudioQueue::insert_segment(std::string_view session_id, AudioTrack track,
                                                     std::int64_t started_at_ms, std::int64_t ended_at_ms,
                                                     std::string_view content_type,
                                                     std::span<const std::uint8_t> audio) {
    auto artifact_id = artifacts_.put(content_type, audio);
    if (!artifact_id) return std::unexpected(artifact_id.error());
    AudioSegment segment{common::new_uuid_v7(), std::string(session_id), track, started_at_ms, ended_at_ms,
                         *artifact_id};
    auto inserted = [&] {
        auto w = core_.writer();
        return execute(
            w.db(),
            "INSERT INTO audio_segments (id, session_id, track, started_at_ms, ended_at_ms, audio_artifact_id) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            segment.id, segment.session_id, stored_name(track), started_at_ms, ended_at_ms, segment.audio_artifact_id);
    }();
    if (!inserted) {
        (void)artifacts_.remove(*artifact_id);
        return std::unexpected(inserted.error());
    }
    return segment;
}

StoreResult<std::optional<ClaimedAudioTranscription>> AudioQueue::claim(std::int64_t now_ms) {
    const std::int64_t lease_cutoff = now_ms < std::numeric_limits<std::int64_t>::min() + kTranscriptionLeaseMs
                                          ? std::numeric_limits<std::int64_t>::min()
                                          : now_ms - kTranscriptionLeaseMs;
    auto w = core_.writer();
    auto transaction = Transaction::begin(w.db());
    if (!transaction) return std::unexpected(transaction.error());
    VANTOREL_TRY_VOID(execute(w.db(),
                              "UPDATE audio_segments SET transcription_state = 'pending' "
                              "WHERE transcription_state = 'running' AND transcription_updated_at_ms <= ?1",
                              lease_cutoff));
    auto due = query_first(
        w.db(), kNextDueSegment,
        [](Statement& s) {
            const auto track = s.text(2) == "microphone" ? AudioTrack::Microphone : AudioTrack::System;
            return ClaimedAudioTranscription{{s.text(0), s.text(1), track, s.int64(3), s.int64(4), s.text(5)},
                                             next_attempt(s.int64(6))};
        },
        now_ms);
    if (!due) return std::unexpected(due.error());
    if (*due) {
        auto claimed = execute(w.db(),
                               "UPDATE audio_segments SET transcription_state = 'running', "
                               "transcription_attempts = transcription_attempts + 1, transcription_updated_at_ms = ?2, "
                               "transcription_error = NULL WHERE id = ?1",
                               (*due)->segment.id, now_ms);
        if (!claimed) return std::unexpected(claimed.error());
    }
    VANTOREL_TRY_VOID(transaction->commit());
    return *due;
}

StoreResult<std::optional<std::string>> AudioQueue::complete(const AudioSegment& segment, std::string_view transcript,
                                                             std::string_view model_version, std::int64_t now_ms) {
    auto w = core_.writer();
    auto transaction = Transaction::begin(w.db());
    if (!transaction) return std::unexpected(transaction.error());
    auto existing = query_first(w.db(),
                                "SELECT id FROM text_evidence WHERE audio_segment_id = ?1 AND source = 'transcript' "
                                "ORDER BY id ASC LIMIT 1",
                                read_text0, segment.id);
    if (!existing) return std::unexpected(existing.error());
    std::optional<std::string> evidence_id;
    if (!*existing && !common::trim_white_space(transcript).empty()) {
        evidence_id = common::new_uuid_v7();
        auto inserted = execute(w.db(),
                                "INSERT INTO text_evidence (id, session_id, moment_id, audio_segment_id, source, text, "
                                "started_at_ms, ended_at_ms, model_version, layout_json) "
                                "VALUES (?1, ?2, NULL, ?3, 'transcript', ?4, ?5, ?6, ?7, NULL)",
                                *evidence_id, segment.session_id, segment.id, transcript, segment.started_at_ms,
                                segment.ended_at_ms, model_version);
        if (!inserted) return std::unexpected(inserted.error());
        auto indexed = execute(w.db(), "INSERT INTO evidence_fts (evidence_id, text) VALUES (?1, ?2)", *evidence_id,
                               index_text(transcript));
        if (!indexed) return std::unexpected(indexed.error());
    }
    auto done = execute(w.db(),
                        "UPDATE audio_segments SET transcription_state = 'done', transcription_error = NULL, "
                        "transcription_next_attempt_ms = 0, transcription_updated_at_ms = ?2 WHERE id = ?1",
                        segment.id, now_ms);
    if (!done) return std::unexpected(done.error());
    VANTOREL_TRY_VOID(transaction->commit());
    return evidence_id;
}

StoreResult<void> AudioQueue::fail(std::string_view segment_id, std::string_view error, std::int64_t next_attempt_ms,
                                   std::int64_t now_ms) {
    auto w = core_.writer();
    auto failed = execute(w.db(),
                          "UPDATE audio_segments SET transcription_state = 'failed', transcription_error = ?2, "
                          "transcription_next_attempt_ms = ?3, transcription_updated_at_ms = ?4 WHERE id = ?1",
                          segment_id, error, next_attempt_ms, now_ms);
    if (!failed) return std::unexpected(failed.error());
    return {};
}

StoreResult<std::uint64_t> AudioQueue::retry_failed(std::int64_t next_attempt_ms) {
    auto w = core_.writer();
    auto retried =
        execute(w.db(),
                "UPDATE audio_segments SET transcription_state = 'pending', transcription_next_attempt_ms = ?1 "
                "WHERE transcription_state = 'failed'",
                next_attempt_ms);
    if (!retried) return std::unexpected(retried.error());
    return static_cast<std::uint64_t>(*retried);
}

StoreResult<std::vector<TranscriptLine>> AudioQueue::transcripts_in_range(std::int64_t from_ms, std::int64_t to_ms,
                                                                          std::uint64_t limit) {
    auto r = core_.reader();
    return query_rows(
        r.db(),
        "SELECT e.started_at_ms, COALESCE(a.track, 'unknown'), e.text FROM text_evidence e "
        "LEFT JOIN audio_segments a ON a.id = e.audio_segment_id "
        "WHERE e.source = 'transcript' AND e.started_at_ms >= ?1 AND e.started_at_ms <= ?2" +
            core_.withheld().sql_leaving_out("e.started_at_ms") + " ORDER BY e.started_at_ms ASC LIMIT ?3",
        [](Statement& s) {
            return TranscriptLine{s.int64(0), s.text(1), s.text(2)};
        },
        from_ms, to_ms, clamp_to_int64(limit));
}

}  // namespace vantorel::store
