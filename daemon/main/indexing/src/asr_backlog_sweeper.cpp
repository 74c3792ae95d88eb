#include "vantorel/daemon/indexing/asr_backlog_sweeper.hpp"

#include <algorithm>
#include <deque>
#include <exception>
#include <filesystem>
#include <limits>
#include <utility>
#include <variant>

#include <unistd.h>

#include <fmt/format.h>

#include "vantorel/common/clock.hpp"
#include "vantorel/common/saturating.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/daemon/indexing/asr_audio_file.hpp"
#include "vantorel/daemon/indexing/embedding_submission.hpp"
#include "vantorel/daemon/indexing/indexing_error.hpp"
#include "vantorel/daemon/runtime/background_loop.hpp"
#include "vantorel/daemon/runtime/daemon_log.hpp"
#include "vantorel/models/adapter_error.hpp"

namespace vantorel::daemon {
namespace {

using store::ClaimedAudioTranscription;

constexpr std::int64_t kBaseRetryDelayMs = 60'000;
constexpr std::uint32_t kMaxRetryDoublings = 6;

// The job's transcript, or why there is none.
IndexingResult<models::AsrOutput> transcript_of(models::JobSnapshot job) {
    if (!job.output) {
        if (job.last_error) return common::failure(IndexingErrorKind::Model, std::move(job.last_error->text));
        return common::failure(IndexingErrorKind::Model,
                               fmt::format("ASR job {} ended {}", job.id, models::diagnostic_name(job.state)));
    }
    auto* transcript = std::get_if<models::AsrOutput>(&*job.output);
    if (transcript == nullptr) {
        return common::failure(IndexingErrorKind::Model,
                               fmt::format("ASR job {} returned a non-transcript output", job.id));
    }
    return std::move(*transcript);
}

// Runs the speech-recognition job over the decrypted file and returns its transcript and the
// adapter that made it; the file is removed as soon as the job is over.
asio::awaitable<IndexingResult<std::pair<models::AsrOutput, std::string>>> recognize(IndexingState& state,
                                                                                     AsrAudioFile audio) {
    auto job_id = state.queue.submit(models::AsrInput{.audio_path = audio.path()});
    std::optional<std::expected<models::JobSnapshot, models::QueueError>> finished;
    if (job_id) finished = co_await state.queue.wait(*job_id);
    auto remove_audio = [file = std::move(audio)]() mutable {
        file.remove();
        return true;
    };
    (void)co_await run_blocking(state.blocking, std::move(remove_audio));
    if (!job_id) co_return common::failure(IndexingErrorKind::Model, job_id.error().text());
    if (!*finished) co_return common::failure(IndexingErrorKind::Model, finished->error().text());
    std::string adapter = (*finished)->adapter;
    auto transcript = transcript_of(std::move(**finished));
    if (!transcript) co_return std::unexpected(std::move(transcript.error()));
    co_return std::pair{std::move(*transcript), std::move(adapter)};
}

// Stores the transcript and has it embedded; the error text when storing failed.
asio::awaitable<std::optional<std::string>> store_transcript(IndexingState& state,
                                                             const ClaimedAudioTranscription& claimed,
                                                             models::AsrOutput transcript, std::string adapter) {
    if (common::trim_white_space(transcript.text).empty()) {
        daemon_log().log("asr produced no visible text for {} ({})", claimed.segment.id,
                         transcript.language.value_or("auto"));
    }
    auto complete = [segment = claimed.segment, text = transcript.text, adapter = std::move(adapter),
                     now = common::now_ms()](store::Vault& vault) {
        return vault.audio_queue().complete(segment, text, adapter, now);
    };
    auto evidence_id = co_await state.vault.run(std::move(complete));
    if (!evidence_id) co_return evidence_id.error().text();
    if (*evidence_id)
        co_await submit_embedding(state.queue, state.vault, state.embeddings_log, std::move(**evidence_id),
                                  std::move(transcript.text));
    co_return std::nullopt;
}

// The failure a worker that is not installed gives every job, when it is not: the sweeper says
// once at its start what that means instead of repeating it for each segment.
asio::awaitable<std::optional<std::string>> missing_worker_failure(IndexingState& state) {
    auto look = [program = state.model_worker]() -> std::optional<std::string> {
        if (::access(program.c_str(), X_OK) == 0) return std::nullopt;
        return models::AdapterError::executable_not_built(program.string()).text();
    };
    co_return co_await run_blocking(state.blocking, std::move(look));
}

asio::awaitable<void> fail_claimed_audio(IndexingState& state, std::string segment_id, std::string error,
                                         std::uint32_t attempt) {
    const std::int64_t now = common::now_ms();
    auto fail = [id = std::move(segment_id), error = std::move(error), next = asr_next_attempt_ms(now, attempt),
                 now](store::Vault& vault) { return vault.audio_queue().fail(id, error, next, now); };
    if (auto recorded = co_await state.vault.run(std::move(fail)); !recorded) {
        state.asr_backlog_log.log("could not persist failure: {}", recorded.error().text());
    }
}

// The failure last logged for each segment that failed lately, so that a segment failing again
// the same way at its next retry says nothing new; the oldest is forgotten first.
class RepeatedFailures {
public:
    // True when the failure is news: the first of this segment, or not the one logged last.
    bool note(const std::string& segment_id, const std::string& failure) {
        const auto found =
            std::find_if(said_.begin(), said_.end(), [&](const auto& entry) { return entry.first == segment_id; });
        if (found != said_.end()) {
            const bool news = found->second != failure;
            found->second = failure;
            return news;
        }
        if (said_.size() == kRemembered) said_.pop_front();
        said_.emplace_back(segment_id, failure);
        return true;
    }

private:
    static constexpr std::size_t kRemembered = 256;
    std::deque<std::pair<std::string, std::string>> said_;
};

}  // namespace

std::int64_t asr_next_attempt_ms(std::int64_t now_ms, std::uint32_t attempt) noexcept {
    const std::int64_t delay = kBaseRetryDelayMs << std::min(attempt, kMaxRetryDoublings);
    return common::saturating_add(now_ms, delay);
}

asio::awaitable<AudioTranscriptionOutcome> run_one_audio_transcription(SharedIndexingState state) {
    auto claim = [now = common::now_ms()](store::Vault& vault) { return vault.audio_queue().claim(now); };
    auto claimed = co_await state->vault.run(std::move(claim));
    if (!claimed) co_return AudioTranscriptionOutcome{.log_line = claimed.error().text()};
    if (!*claimed) co_return AudioTranscriptionOutcome{};
    const ClaimedAudioTranscription segment = std::move(**claimed);

    auto materialize = [staging = state->staging_dir(), artifact_id = segment.segment.audio_artifact_id,
                        segment_id = segment.segment.id](store::Vault& vault) {
        return materialize_audio_for_asr(vault, staging, artifact_id, segment_id);
    };
    auto audio = co_await state->vault.run(std::move(materialize));
    if (!audio) {
        co_await fail_claimed_audio(*state, segment.segment.id, audio.error().text(), segment.attempt);
        co_return AudioTranscriptionOutcome{.log_line = audio.error().text()};
    }
    auto recognized = co_await recognize(*state, std::move(*audio));
    std::optional<std::string> error;
    if (!recognized) {
        error = recognized.error().text();
    } else {
        error = co_await store_transcript(*state, segment, std::move(recognized->first), std::move(recognized->second));
    }
    if (!error) co_return AudioTranscriptionOutcome{.transcribed = true};
    co_await fail_claimed_audio(*state, segment.segment.id, *error, segment.attempt);
    co_return AudioTranscriptionOutcome{.segment_id = segment.segment.id,
                                        .failure = *error,
                                        .log_line = fmt::format("{} failed: {}", segment.segment.id, *error)};
}

asio::awaitable<void> run_asr_sweeper(SharedIndexingState state, AsrSweeperTimings timings) {
    auto wake = state->asr_wake.subscribe();
    // What a worker that is not installed gives every job: said once here, not for each segment.
    const std::optional<std::string> missing = co_await missing_worker_failure(*state);
    if (missing) {
        state->asr_backlog_log.write(
            "vantorel-model-worker (speech recognition and embeddings) is not part of this build: audio stays "
            "untranscribed and search stays full-text");
    }
    RepeatedFailures said;
    // The first sweep follows at once.
    state->asr_wake.notify();
    for (;;) {
        const BackgroundWake woke = co_await wait_for_background_work(state->shutdown, timings.idle_wait, &wake);
        if (woke == BackgroundWake::ShutdownAsked) break;
        if (woke == BackgroundWake::ShutdownUnset) continue;
        // Taken before the sweep, so a segment stored while it runs calls for the next one.
        wake = state->asr_wake.subscribe();
        AudioTranscriptionOutcome outcome;
        try {
            outcome = co_await run_one_audio_transcription(state);
        } catch (const std::exception& failure) {
            // A sweep cut short leaves its segment "running" until the vault's lease gives it
            // back; the sweeper itself goes on.
            outcome.log_line = fmt::format("sweep ended abnormally: {}", failure.what());
        }
        const bool repeated =
            outcome.failure && (outcome.failure == missing || !said.note(outcome.segment_id, *outcome.failure));
        if (outcome.log_line && !repeated) state->asr_backlog_log.write(*outcome.log_line);
        if (outcome.transcribed) state->asr_wake.notify();
    }
    state->asr_backlog_log.write("stopped");
}

void spawn_asr_sweeper(const asio::any_io_executor& runtime, SharedIndexingState state) {
    spawn_background_loop(runtime, run_asr_sweeper(std::move(state)));
}

}  // namespace vantorel::daemon
