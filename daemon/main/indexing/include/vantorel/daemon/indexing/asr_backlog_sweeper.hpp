// The speech-recognition backlog sweeper: the one background task that turns stored audio
// segments into transcript evidence. Each sweep claims at most one segment from the vault,
// decrypts its audio into a private file for the length of one job, runs the job through the
// model queue, stores the transcript (and has it embedded), and records a failure with a
// retry time that doubles up to 64 minutes. A segment is never given up.
// A sweep starts at once when the sweeper starts, whenever `asr_wake` is notified (a sweep that
// transcribed a segment notifies it itself, so a backlog drains segment after segment) and
// otherwise a minute after the last wait began. Every failed segment is logged; a segment that
// fails again with the error logged for it last time says nothing new. A missing speech worker is
// said once at the start instead of in every segment's line.
// Threading: one task on the runtime; vault and file work runs on the blocking pool, and no
// lock is held while a job runs. The shutdown flag is only looked at between sweeps.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "vantorel/daemon/indexing/indexing_state.hpp"

namespace vantorel::daemon {

struct AsrSweeperTimings {
    // The longest wait between two sweeps.
    std::chrono::steady_clock::duration idle_wait = std::chrono::seconds(60);
};

struct AudioTranscriptionOutcome {
    // A segment was transcribed and marked done.
    bool transcribed = false;
    // The segment that failed, and why, without the segment's name.
    std::string segment_id;
    std::optional<std::string> failure;
    // What the sweeper logs after "asr backlog: ", when there is something to say.
    std::optional<std::string> log_line;
};

// When a segment whose `attempt`-th try failed at `now_ms` may be tried again: 60 s times
// 2^min(attempt, 6) later, saturating at the largest time.
[[nodiscard]] std::int64_t asr_next_attempt_ms(std::int64_t now_ms, std::uint32_t attempt) noexcept;

// One sweep: claims at most one segment and carries it to done or failed.
[[nodiscard]] asio::awaitable<AudioTranscriptionOutcome> run_one_audio_transcription(SharedIndexingState state);

// Sweeps until the shutdown flag reads true, then logs "asr backlog: stopped".
[[nodiscard]] asio::awaitable<void> run_asr_sweeper(SharedIndexingState state, AsrSweeperTimings timings = {});
void spawn_asr_sweeper(const asio::any_io_executor& runtime, SharedIndexingState state);

}  // namespace vantorel::daemon
