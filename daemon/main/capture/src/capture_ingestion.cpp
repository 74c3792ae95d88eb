#include "vantorel/daemon/capture/capture_ingestion.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "vantorel/common/clock.hpp"
#include "vantorel/common/blake3.hpp"
#include "vantorel/common/log.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/daemon/capture/accessibility_metadata.hpp"
#include "vantorel/daemon/capture/artifact_import.hpp"
#include "vantorel/daemon/indexing/asr_audio_file.hpp"
#include "vantorel/daemon/capture/memory_episodes.hpp"
#include "vantorel/daemon/capture/recording_runtime.hpp"
#include "vantorel/daemon/capture/still_text_reuse.hpp"
#include "vantorel/daemon/runtime/daemon_log.hpp"
#include "vantorel/daemon/runtime/error_chain.hpp"
#include "vantorel/store/artifacts/jpeg_pixel_size.hpp"

namespace vantorel::daemon {
namespace {

using platform_linux::ArtifactKind;
using platform_linux::CaptureEvent;
using Artifact = platform_linux::CaptureEvent::Artifact;
using Imported = std::expected<void, ErrorChain>;

constexpr auto kExclusionRetryPause = std::chrono::milliseconds(250);
// Snapshots whose still has not arrived yet; more than this many at once means the helper
// reports snapshots of stills it never sends.
constexpr std::size_t kPendingExclusionsKept = 32;
constexpr std::size_t kStillRequestsKept = 32;
// More lines that do not decode than this in a row mean the helper no longer speaks the
// protocol; fewer are each logged and skipped.
constexpr std::size_t kMaxBadLinesInARow = 32;
// The helper's warning that a command failed; the still request is the command it is sent most.
constexpr std::string_view kCommandFailedCode = "command_failed";
// Failed commands in a row, with no still stored between them, before the status says that the
// recording takes no still.
constexpr std::size_t kFailedStillsInARow = 3;
// Staged files over these sizes are refused unread. A still of the largest display at the
// highest quality stays far below its bound; audio segments and snapshots below theirs.
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kMaxStillBytes = 32 * kMiB;
constexpr std::uint64_t kMaxAudioBytes = 64 * kMiB;
constexpr std::uint64_t kMaxSnapshotBytes = 32 * kMiB;
constexpr auto kRefusalLogPeriod = std::chrono::minutes(1);

std::uint64_t staged_size_limit(ArtifactKind kind) {
    switch (kind) {
        case ArtifactKind::Screen:
            return kMaxStillBytes;
        case ArtifactKind::SystemAudio:
        case ArtifactKind::Microphone:
            return kMaxAudioBytes;
        case ArtifactKind::Accessibility:
            break;
    }
    return kMaxSnapshotBytes;
}

// The engine's "database or disk is full" result (SQLITE_FULL), as the store passes it on.
constexpr int kSqliteFull = 13;

// Whether a vault write failed for lack of disk space; the recording then pauses instead of
// failing one still after another.
bool out_of_space(const store::StoreError& error) {
    const std::error_code io = error.io_error();
    return io == std::errc::no_space_on_device || (io.category() == std::generic_category() && io.value() == EDQUOT) ||
           (error.sqlite_code() & 0xff) == kSqliteFull;
}

// Helper text in a log line, cut at the logger's bound.
std::string helper_text(std::string_view text) {
    return common::quoted_client_text(text);
}

struct StagedBytes {
    std::vector<std::uint8_t> bytes;
    common::Blake3Hash hash{};
};

// A snapshot that excluded a still before the still was stored.
struct PendingExclusion {
    std::optional<std::string> request_id;
    std::int64_t captured_at_ms = 0;

    [[nodiscard]] bool describes(const Artifact& still) const {
        if (request_id && still.request_id) return *request_id == *still.request_id;
        return std::llabs(still.started_at_ms - captured_at_ms) <= store::kSnapshotAttachWindowMs;
    }
};

ErrorChain failure(std::string outer, std::string cause) {
    return ErrorChain{std::move(outer), {std::move(cause)}};
}

// The OCR follow-up of one still; its staged file stops being in use once the follow-up ends.
asio::awaitable<void> import_then_release(SharedCaptureState state, std::shared_ptr<ImportServices> services,
                                          StillImport still) {
    const std::string name = still.staged_path.filename().string();
    co_await run_artifact_import(state, std::move(services), std::move(still));
    state->staged_in_use.with([&](std::set<std::string>& names) { names.erase(name); });
}

// Hands an attached snapshot to the memory episodes with the moment it was attached to.
void feed_memory_episode(store::Vault& vault, memory::MemoryRuntime& runtime, std::string_view session_id,
                         std::int64_t captured_at_ms, std::span<const std::uint8_t> snapshot) {
    auto moment_id = vault.accessibility_snapshots().described_moment(session_id, captured_at_ms);
    if (!moment_id || !*moment_id) return;
    const std::string_view json(reinterpret_cast<const char*>(snapshot.data()), snapshot.size());
    memory::observe_and_maybe_commit(vault, runtime, captured_at_ms, **moment_id, json);
}

// The state of one consumer: one helper run's events under one session.
class SessionIngest {
public:
    SessionIngest(SharedCaptureState state, std::string session_id)
        : state_(std::move(state)),
          session_id_(std::move(session_id)),
          services_(queue_import_services(state_)),
          texts_(std::make_shared<StillTextReuse>()) {}

    asio::awaitable<Imported> import_artifact(const Artifact& artifact);
    asio::awaitable<void> remove_staged(const std::filesystem::path& path) const;
    // A command the helper reported failed (its message as it gave it).
    void note_failed_command(std::string_view message);

private:
    asio::awaitable<std::expected<StagedBytes, common::FileError>> read_staged(const Artifact& artifact) const;
    asio::awaitable<Imported> import_still(const Artifact& artifact, StagedBytes staged);
    asio::awaitable<Imported> import_audio(const Artifact& artifact, StagedBytes staged);
    asio::awaitable<Imported> import_snapshot(const Artifact& artifact, StagedBytes staged);
    asio::awaitable<void> drop_described_still(const Artifact& snapshot);
    asio::awaitable<std::expected<void, common::FileError>> remove_staged_checked(
        const std::filesystem::path& path) const;
    asio::awaitable<void> mark_session_recording();

    [[nodiscard]] bool excluded_before_it_arrived(const Artifact& still);
    [[nodiscard]] std::optional<std::string> stored_still_of(const std::optional<std::string>& request_id) const;

    SharedCaptureState state_;
    std::string session_id_;
    std::shared_ptr<ImportServices> services_;
    std::shared_ptr<StillTextReuse> texts_;
    std::deque<PendingExclusion> pending_exclusions_;
    // Request id -> moment id of the latest stills, so a snapshot finds its own still.
    std::deque<std::pair<std::string, std::string>> still_requests_;
    std::size_t failed_commands_in_a_row_ = 0;
    // Per kind: when a refused file was last logged, and how many were refused since.
    struct RefusalLog {
        std::optional<std::chrono::steady_clock::time_point> logged_at;
        std::uint64_t unlogged = 0;
    };
    std::array<RefusalLog, 4> refusals_{};

    // Deletes a staged file that failed its checks, logging at most once per kind and minute.
    asio::awaitable<void> refuse(const Artifact& artifact, std::string_view why);
};

asio::awaitable<std::expected<StagedBytes, common::FileError>> SessionIngest::read_staged(
    const Artifact& artifact) const {
    const platform_linux::StagedSize size{.reported = artifact.byte_count, .limit = staged_size_limit(artifact.kind)};
    auto read = [staging = state_->staging, path = artifact.path, size,
                 hashed = artifact.kind == ArtifactKind::Screen]() -> std::expected<StagedBytes, common::FileError> {
        auto bytes = staging->read_artifact(path, size);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        StagedBytes staged{std::move(*bytes), {}};
        if (hashed) staged.hash = common::blake3_hash(staged.bytes);
        return staged;
    };
    co_return co_await run_blocking(state_->blocking, std::move(read));
}

asio::awaitable<std::expected<void, common::FileError>> SessionIngest::remove_staged_checked(
    const std::filesystem::path& path) const {
    auto remove = [staging = state_->staging, path] { return staging->remove_artifact(path); };
    co_return co_await run_blocking(state_->blocking, std::move(remove));
}

asio::awaitable<void> SessionIngest::remove_staged(const std::filesystem::path& path) const {
    (void)co_await remove_staged_checked(path);
}

asio::awaitable<void> SessionIngest::refuse(const Artifact& artifact, std::string_view why) {
    co_await remove_staged(artifact.path);
    RefusalLog& log = refusals_[static_cast<std::size_t>(artifact.kind)];
    const auto now = common::steady_now();
    if (log.logged_at && now - *log.logged_at < kRefusalLogPeriod) {
        ++log.unlogged;
        co_return;
    }
    const std::uint64_t unlogged = std::exchange(log.unlogged, 0);
    log.logged_at = now;
    daemon_log().log("refused a staged {} file and deleted it: {}{}", platform_linux::debug_name(artifact.kind), why,
                     unlogged == 0 ? std::string() : fmt::format(" ({} more refused since the last report)", unlogged));
}

asio::awaitable<Imported> SessionIngest::import_artifact(const Artifact& artifact) {
    auto staged = co_await read_staged(artifact);
    if (!staged && staged.error().code == std::errc::invalid_argument) {
        co_await refuse(artifact, staged.error().text());
        co_return Imported{};
    }
    if (!staged) co_return std::unexpected(failure("could not read the staged file", staged.error().text()));
    switch (artifact.kind) {
        case ArtifactKind::Screen:
            if (!store::jpeg_pixel_size(staged->bytes)) {
                co_await refuse(artifact, fmt::format("{} is not a JPEG still", artifact.path.native()));
                co_return Imported{};
            }
            co_return co_await import_still(artifact, std::move(*staged));
        case ArtifactKind::SystemAudio:
        case ArtifactKind::Microphone:
            co_return co_await import_audio(artifact, std::move(*staged));
        case ArtifactKind::Accessibility:
            break;
    }
    co_return co_await import_snapshot(artifact, std::move(*staged));
}

bool SessionIngest::excluded_before_it_arrived(const Artifact& still) {
    const auto found = std::find_if(pending_exclusions_.begin(), pending_exclusions_.end(),
                                    [&](const PendingExclusion& pending) { return pending.describes(still); });
    if (found == pending_exclusions_.end()) return false;
    pending_exclusions_.erase(found);
    return true;
}

std::optional<std::string> SessionIngest::stored_still_of(const std::optional<std::string>& request_id) const {
    if (!request_id) return std::nullopt;
    for (const auto& [request, moment] : still_requests_) {
        if (request == *request_id) return moment;
    }
    return std::nullopt;
}

asio::awaitable<void> SessionIngest::mark_session_recording() {
    auto lock = co_await state_->recording.mutex.lock();
    auto& runtime = state_->recording.runtime;
    if (runtime.session.id() == session_id_) runtime.session.mark_moment();
}

void SessionIngest::note_failed_command(std::string_view message) {
    if (++failed_commands_in_a_row_ != kFailedStillsInARow) return;
    std::string why =
        fmt::format("recording takes no stills: the last {} failed: {}", kFailedStillsInARow, helper_text(message));
    daemon_log().log("{}", why);
    state_->problems.note(RecordingProblemKind::StillsFailing, std::move(why));
}

asio::awaitable<Imported> SessionIngest::import_still(const Artifact& artifact, StagedBytes staged) {
    if (excluded_before_it_arrived(artifact)) {
        co_await remove_staged(artifact.path);
        co_return Imported{};
    }
    auto insert = [session_id = session_id_, captured_at_ms = artifact.started_at_ms,
                   content_type = artifact.content_type, bytes = std::move(staged.bytes)](store::Vault& vault) {
        return vault.moments().insert(session_id, captured_at_ms, content_type, bytes);
    };
    auto moment = co_await state_->vault.run(std::move(insert));
    if (!moment) {
        if (out_of_space(moment.error())) {
            note_disk_full(*state_, "recording paused: the disk is full: " + moment.error().text());
        }
        co_return std::unexpected(failure("could not store the still", moment.error().text()));
    }
    co_await mark_session_recording();
    failed_commands_in_a_row_ = 0;
    if (state_->problems.clear(RecordingProblemKind::StillsFailing)) {
        daemon_log().log("recording takes stills again");
    }
    if (artifact.request_id) {
        still_requests_.emplace_back(*artifact.request_id, moment->id);
        if (still_requests_.size() > kStillRequestsKept) still_requests_.pop_front();
    }

    StillImport still{.ocr_job_id = std::nullopt,
                      .moment_id = moment->id,
                      .session_id = session_id_,
                      .captured_at_ms = artifact.started_at_ms,
                      .staged_path = artifact.path,
                      .publisher = std::nullopt,
                      .earlier = nullptr};
    auto claim = texts_->claim(staged.hash);
    if (claim.earlier) {
        // No worker reads this copy, so its plaintext goes at once.
        still.earlier = std::move(claim.earlier);
        co_await remove_staged(artifact.path);
    } else {
        auto job = state_->queue.submit(models::OcrInput{.image_path = artifact.path, .prompt = std::nullopt});
        if (!job) co_return std::unexpected(failure("could not queue the still's OCR job", job.error().text()));
        still.ocr_job_id = std::move(*job);
        still.publisher = std::move(claim.publisher);
    }
    // Kept from the end-of-run clean-up until its follow-up has removed it.
    state_->staged_in_use.with([&](std::set<std::string>& names) { names.insert(artifact.path.filename().string()); });
    asio::co_spawn(state_->runtime, import_then_release(state_, services_, std::move(still)), asio::detached);
    co_return Imported{};
}

asio::awaitable<Imported> SessionIngest::import_audio(const Artifact& artifact, StagedBytes staged) {
    // While the disk is short of the recording's reserve the recording says it is paused, and no
    // still is taken. The helper's audio cannot be paused, so its segments are let go instead of
    // stored: kept, they alone would fill the disk the reserve keeps clear.
    if (auto short_of_space = co_await short_of_disk_space(*state_)) {
        co_return std::unexpected(failure("the audio segment was not stored", std::move(*short_of_space)));
    }
    const auto track =
        artifact.kind == ArtifactKind::Microphone ? store::AudioTrack::Microphone : store::AudioTrack::System;
    auto insert = [session_id = session_id_, track, started_at_ms = artifact.started_at_ms,
                   ended_at_ms = artifact.ended_at_ms, content_type = artifact.content_type,
                   bytes = std::move(staged.bytes)](
                      store::Vault& vault) -> store::StoreResult<std::optional<store::AudioSegment>> {
        // A segment ends minutes after it began: speech from a range the user cleared meanwhile
        // goes as the rest of the range went.
        if (vault.retention().overlaps_cleared_history(started_at_ms, ended_at_ms)) return std::nullopt;
        return vault.audio_queue().insert_segment(session_id, track, started_at_ms, ended_at_ms, content_type, bytes);
    };
    auto segment = co_await state_->vault.run(std::move(insert));
    if (!segment) {
        if (out_of_space(segment.error())) {
            note_disk_full(*state_, "recording paused: the disk is full: " + segment.error().text());
        }
        co_return std::unexpected(failure("could not store the audio segment", segment.error().text()));
    }
    if (auto removed = co_await remove_staged_checked(artifact.path); !removed) {
        daemon_log().log("could not remove imported audio staging file {}: {}", artifact.path.native(),
                         removed.error().text());
    }
    if (!*segment) {
        daemon_log().log("dropped an audio segment recorded in cleared history");
        co_return Imported{};
    }
    state_->asr_wake.notify();
    co_return Imported{};
}

asio::awaitable<void> SessionIngest::drop_described_still(const Artifact& snapshot) {
    std::optional<std::string> moment_id = stored_still_of(snapshot.request_id);
    // No still of its request id: the one it describes is the latest within two seconds.
    if (!moment_id) {
        auto find = [session_id = session_id_, at_ms = snapshot.started_at_ms](store::Vault& vault) {
            return vault.accessibility_snapshots().described_moment(session_id, at_ms);
        };
        auto found = co_await state_->vault.run(std::move(find));
        if (found) moment_id = std::move(*found);
    }
    if (moment_id) {
        co_await delete_excluded_moment(*state_, std::move(*moment_id));
        co_return;
    }
    pending_exclusions_.push_back(PendingExclusion{snapshot.request_id, snapshot.started_at_ms});
    if (pending_exclusions_.size() > kPendingExclusionsKept) pending_exclusions_.pop_front();
}

asio::awaitable<Imported> SessionIngest::import_snapshot(const Artifact& artifact, StagedBytes staged) {
    auto metadata = decode_accessibility_metadata(staged.bytes);
    if (!metadata) {
        daemon_log().log("accessibility snapshot did not parse, dropping the frame it describes: {}",
                         metadata.error().text());
        co_await drop_described_still(artifact);
    } else if (is_excluded(*state_, common::ExclusionKind::Application, metadata->bundle_identifier) ||
               is_excluded(*state_, common::ExclusionKind::WebDomain, metadata->url)) {
        co_await drop_described_still(artifact);
    } else {
        auto attach = [session_id = session_id_, captured_at_ms = artifact.started_at_ms,
                       content_type = artifact.content_type, bytes = std::move(staged.bytes),
                       names = std::move(*metadata), memory = state_->memory](store::Vault& vault) {
            auto attached = vault.accessibility_snapshots().attach(session_id, captured_at_ms, content_type, bytes,
                                                                   names.application_name, names.bundle_identifier);
            if (attached && *attached) feed_memory_episode(vault, *memory, session_id, captured_at_ms, bytes);
            return attached;
        };
        auto attached = co_await state_->vault.run(std::move(attach));
        if (!attached) {
            co_return std::unexpected(failure("could not attach the accessibility snapshot", attached.error().text()));
        }
        if (!*attached) {
            daemon_log().log("accessibility snapshot had no screen moment within the two-second alignment window");
        }
    }
    if (auto removed = co_await remove_staged_checked(artifact.path); !removed) {
        co_return std::unexpected(failure("could not remove the staged snapshot", removed.error().text()));
    }
    co_return Imported{};
}

// What one entry means for the consumer loop.
enum class Next { Continue, End, EndAndCloseSession };

// The helper's own words on why it failed, as the status shows them to the user: valid UTF-8,
// cut as a client's text in a log line is, and without the log's quotes.
std::string helper_failure_text(const CaptureEvent::Failed& failed) {
    const std::string valid = common::decode_utf8_lossy(failed.message);
    return fmt::format("recording stopped: the capture helper failed: {}",
                       common::truncate_scalars(valid, common::kClientTextCap));
}

Next log_non_artifact(const CaptureEvent& event) {
    if (const auto* warning = std::get_if<CaptureEvent::Warning>(&event.value)) {
        daemon_log().log("capture warning [{}]: {}", helper_text(warning->code), helper_text(warning->message));
        return Next::Continue;
    }
    if (const auto* failed = std::get_if<CaptureEvent::Failed>(&event.value)) {
        daemon_log().log("capture failed [{}]: {}", helper_text(failed->code), helper_text(failed->message));
        return Next::EndAndCloseSession;
    }
    if (std::holds_alternative<CaptureEvent::Stopped>(event.value)) return Next::End;
    return Next::Continue;
}

}  // namespace

bool is_excluded(CaptureState& state, common::ExclusionKind kind, const std::optional<std::string>& subject) {
    if (!subject) return false;
    return state.exclusion_rules.with(
        [&](const common::ExclusionRules& rules) { return rules.excludes(kind, *subject); });
}

asio::awaitable<void> delete_excluded_moment(CaptureState& state, std::string moment_id) {
    auto remove = [moment_id](store::Vault& vault) { return vault.moments().remove(moment_id); };
    const auto gone = [](const store::StoreResult<void>& result) {
        return result || result.error().kind() == store::StoreError::Kind::MomentNotFound;
    };
    auto removed = co_await state.vault.run(remove);
    // A moment deleted already (by retention, or by the user) is what was asked for. Each deletion
    // is counted in the log, so a recording that keeps nothing is never a silent one.
    if (gone(removed)) {
        daemon_log().log("deleted a still of an excluded application ({} so far)", ++state.excluded_stills_deleted);
        co_return;
    }
    daemon_log().log("excluded moment {} could not be deleted, retrying once: {}", moment_id, removed.error().text());
    asio::steady_timer pause(co_await asio::this_coro::executor, kExclusionRetryPause);
    co_await pause.async_wait(asio::use_awaitable);
    removed = co_await state.vault.run(remove);
    if (gone(removed)) co_return;
    daemon_log().log("excluded moment {} survived a retry and is still recorded: {}", moment_id,
                     removed.error().text());
}

// What a helper run left in staging goes when the run ends: files it never reported (their line
// did not decode), links planted there, and anything else no OCR follow-up still reads. Only the
// latest run clears, so files of a helper started after it are never touched.
asio::awaitable<void> clear_run_leftovers(SharedCaptureState state, std::uint64_t run) {
    if (state->helper_runs.load() != run) co_return;
    auto clear = [staging = state->staging, kept = state->staged_in_use.get()]() mutable {
        // The speech sweeper's decrypted copies are the daemon's own, not the helper's.
        std::error_code error;
        for (std::filesystem::directory_iterator entries(staging->path(), error), end; !error && entries != end;
             entries.increment(error)) {
            std::string name = entries->path().filename().string();
            if (name.contains(kAsrAudioFilePrefix)) kept.insert(std::move(name));
        }
        return staging->remove_all_except(kept);
    };
    const std::uint64_t removed = co_await run_blocking(state->blocking, std::move(clear));
    if (removed > 0) daemon_log().log("removed {} file(s) the capture helper left in staging", removed);
}

asio::awaitable<void> consume_capture_events(SharedCaptureState state, std::string session_id,
                                             platform_linux::CaptureEventStream events, std::uint64_t run) {
    SessionIngest ingest(state, session_id);
    std::size_t bad_lines_in_a_row = 0;
    bool failed = true;
    std::string why = "recording stopped: the capture helper quit without stopping";
    for (;;) {
        auto entry = co_await events.next_event();
        if (!entry) {
            // Fault-free helpers always end with `stopped`; without it the helper died.
            daemon_log().log("capture helper ended its events without stopping");
            break;
        }
        if (!*entry && entry->error().kind == platform_linux::CaptureError::Kind::InvalidJson) {
            const platform_linux::CaptureError& bad = entry->error();
            if (++bad_lines_in_a_row <= kMaxBadLinesInARow) {
                daemon_log().log("skipped a capture helper line that did not decode: {}: {}", helper_text(bad.line),
                                 bad.message);
                continue;
            }
            daemon_log().log("capture event stream failed: more than {} lines in a row did not decode",
                             kMaxBadLinesInARow);
            why = fmt::format("recording stopped: more than {} lines in a row from the capture helper did not decode",
                              kMaxBadLinesInARow);
            break;
        }
        if (!*entry) {
            daemon_log().log("capture event stream failed: {}", entry->error().text());
            why = "recording stopped: the capture helper's events failed: " + entry->error().text();
            break;
        }
        bad_lines_in_a_row = 0;
        const CaptureEvent& event = **entry;
        if (const auto* artifact = std::get_if<Artifact>(&event.value)) {
            if (auto imported = co_await ingest.import_artifact(*artifact); !imported) {
                daemon_log().log("capture artifact import failed: {}", imported.error().one_line());
                co_await ingest.remove_staged(artifact->path);
            }
            continue;
        }
        if (const auto* warning = std::get_if<CaptureEvent::Warning>(&event.value);
            warning != nullptr && warning->code == kCommandFailedCode) {
            ingest.note_failed_command(warning->message);
        }
        const Next next = log_non_artifact(event);
        if (next == Next::Continue) continue;
        failed = next == Next::EndAndCloseSession;
        if (const auto* helper_failed = std::get_if<CaptureEvent::Failed>(&event.value)) {
            why = helper_failure_text(*helper_failed);
        }
        break;
    }
    if (failed) co_await finish_failed_recording(*state, session_id, run, std::move(why));
    co_await clear_run_leftovers(state, run);
}

}  // namespace vantorel::daemon
